// SPDX-License-Identifier: MIT
// A host program of another toolkit: GLFW 3 opens the window and a
// compatibility-profile context, and GLUT is never initialised. It shows a
// model file read through the host layer's Model, forwards GLFW's mouse
// buttons, wheel, keys and modifiers through the host layer's GLFW adapter,
// GlfwInput, which hands them on as GLUT's codes, and hears every change of
// the selection through
// its listener: the window title names the selected part, how often it has
// been moved since it was selected, and the part under the pointer, which
// pickAt finds without selecting it. The events go through the host layer's
// Manipulator, which outlines that part in yellow, moves the selected part
// with Shift and the left button, turns it with Ctrl, and undoes and redoes
// (Ctrl+Z, Ctrl+Y). Tab selects the model's parts one after the other, as an
// outliner would; V resets the view, Escape quits.
//
//   scenepick-glfw [--quiet | --log FILE] MODEL
//
// The library's console lines go to standard output, as UTF-8 where the
// locale's character set is UTF-8; --quiet silences them, --log FILE writes
// them to FILE instead, as the library writes them (ISO-8859-1).
//
// The regions between "// [snippet: NAME]" and "// [end snippet]" are what
// docs/guide.md shows; scripts/lint checks that they match.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <scenepick/GlfwInput.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Model.h>
#include <scenepick/Orbit.h>
#include <scenepick/Printable.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/Utf8Console.h>
#include <scenepick/scenepick_gl.h> // before GLFW, which then brings no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace {

constexpr const char *kProgram = "scenepick-glfw";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A framed model seen from the front and a little above, as the demo shows it.
constexpr double kEye[3] = {0.0, 1.2, 4.2};
constexpr double kAt[3] = {0.0, 0.0, 0.0};

// The host's own keys, taken before the adapter sees them.
constexpr int kNextPart = GLFW_KEY_TAB;
constexpr unsigned int kResetView = 'v';

// A node name fit for a window title: as printable() shows it (a file's
// names are whatever its author, or its corrupter, wrote), at most 60 bytes
// of it, cut between whole characters and whole escapes.
std::string titleText(const std::string &name) {
    constexpr std::size_t kLongest = 60;
    const std::string shown = scenepick::printable(name);
    std::size_t end = 0;
    while (end < shown.size()) {
        const auto lead = static_cast<unsigned char>(shown[end]);
        const std::size_t unit = lead == '\\'  ? (shown[end + 1] == 'x' ? 4 : 2)
                                 : lead < 0x80 ? 1
                                 : lead < 0xE0 ? 2
                                 : lead < 0xF0 ? 3
                                               : 4;
        if (end + unit > kLongest) {
            break;
        }
        end += unit;
    }
    return shown.substr(0, end);
}

// One window, its context, the scene and everything the callbacks reach,
// passed to them through GLFW's window user pointer. Built once the context
// is current: the nodes call OpenGL when they are built. The host owns the
// model; GLFW owns the window, which outlives this object.
class Host {
public:
    Host(GLFWwindow *window, std::unique_ptr<scenepick::Model> model, std::ostream *console);

    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    void key(int key, int action, int mods);
    void character(unsigned int codepoint);
    void resize(int w, int h);

    // The adapter the window's pointer callbacks go to.
    scenepick::GlfwInput &events() { return input; }
    void refresh() { stale = true; }

    // Between two waits for events: the part under the pointer, when the
    // pointer has moved, and the frame, when anything asked for one.
    void update();

private:
    void heard(const Selection::Event &event);
    void selectNextPart();
    void showTitle();
    std::string nameOf(int id) const;

    GLFWwindow *window;                      // The window; owned by GLFW.
    Selection selection;                     // The user's selection.
    scenepick::GlutCamera camera;            // Its reshape and redraw make no GLUT call.
    scenepick::SGRoot root;                  // Holds the model's top node.
    std::unique_ptr<scenepick::Model> model; // The nodes shown.
    scenepick::Scene scene;             // Draws root under the camera with the selection outlined.
    scenepick::Orbit orbit;             // Middle-button turns and the wheel.
    scenepick::Manipulator manipulator; // Hover outline, drags, undo; in front of the selection.
    std::map<int, std::string> names;   // Model node identity to the name its file gives.
    bool stale = true;                  // The window needs drawing.
    int selected = -1;                  // What the listener last heard selected; -1 for none.
    int moves = 0;                      // Transformations heard since the selection.
    int underPointer = -1;      // Innermost identity pickAt found under the pointer; -1 for none.
    scenepick::GlfwInput input; // GLFW's events as the library's calls; after what it refers to.
};

Host::Host(GLFWwindow *window, std::unique_ptr<scenepick::Model> loaded, std::ostream *console)
    : window(window), model(std::move(loaded)), scene(root, selection, camera),
      orbit(scene, kEye, kAt),
      manipulator(selection, camera, [this](double *view) { scene.viewing(view); }),
      input(window, manipulator, &orbit) {
    root.addChild(&model->top());
    for (const scenepick::ModelNode &node : model->nodes()) {
        names[node.placing->getID()] = node.name;
    }
    scenepick::GlutCamera::setUpContext();
    camera.setScene(&scene);
    Camera::setCurrentWindow(&camera);
    scene.lookAt(kEye[0], kEye[1], kEye[2], kAt[0], kAt[1], kAt[2]);
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    camera.reshape(w, h);

    // [snippet: glfw-redisplay]
    // GLUT is never initialised here: a redisplay marks the window for the
    // main loop to draw.
    selection.setRedisplay([this] { stale = true; });
    orbit.setRedisplay([this] { stale = true; });
    manipulator.setRedisplay([this] { stale = true; });
    // [end snippet]
    manipulator.setOutput(console);
    manipulator.setRoot(root); // what bands and lassos look in
    scene.setOverlay([this] {  // the set's boxes and the yellow hover box, after the scene
        manipulator.drawSelection();
        manipulator.drawHover();
    });
    // [snippet: console]
    selection.setOutput(console); // nullptr: the console lines go nowhere
    // [end snippet]
    // [snippet: listener]
    selection.setListener([this](const Selection::Event &e) { heard(e); });
    // [end snippet]
    showTitle();
}

// [snippet: heard]
// Called after each change: the title follows the selection.
void Host::heard(const Selection::Event &event) {
    switch (event.kind) {
    case Selection::Event::Selected:
        selected = event.node;
        moves = 0;
        break;
    case Selection::Event::Released: selected = -1; break;
    case Selection::Event::Transformed: ++moves; break;
    case Selection::Event::ModeChanged:
    case Selection::Event::SpeedChanged: return;
    }
    showTitle();
}
// [end snippet]

// [snippet: glfw-events]
// The host's own keys first; the rest goes through the adapter.
void Host::key(int key, int action, int mods) {
    if (action != GLFW_RELEASE && key == GLFW_KEY_ESCAPE) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    } else if (action != GLFW_RELEASE && key == kNextPart) {
        selectNextPart();
    } else {
        input.key(key, action, mods);
    }
}

void Host::character(unsigned int codepoint) {
    if (codepoint == kResetView) {
        orbit.reset();
    } else {
        input.character(codepoint);
    }
}
// [end snippet]

void Host::resize(int w, int h) {
    camera.reshape(w, h);
    stale = true;
}

// [snippet: outliner]
// An outliner's click on a part: selects it as a click on its geometry
// would, with its chain of ancestors to climb; after the last part, none.
void Host::selectNextPart() {
    const std::vector<scenepick::ModelNode> &parts = model->nodes();
    std::size_t next = 0;
    while (next < parts.size() && parts[next].placing->getID() != selection.getSelectedObject()) {
        ++next;
    }
    next = next < parts.size() ? next + 1 : 0; // none selected: the first part
    selection.selectObject(next < parts.size() ? parts[next].placing->getID() : -1);
}
// [end snippet]

void Host::update() {
    // [snippet: hover]
    // The part under the pointer, found without selecting it: nothing is
    // printed or told. The manipulator's hover is one pickAt, the head of
    // whose chain it outlines in yellow.
    if (input.hover()) {
        if (manipulator.hovered() != underPointer) {
            underPointer = manipulator.hovered();
            showTitle();
        }
    }
    // [end snippet]
    if (stale) {
        stale = false;
        scene.render();
        glfwSwapBuffers(window);
    }
}

std::string Host::nameOf(int id) const {
    const auto found = names.find(id);
    const std::string name = found != names.end() ? titleText(found->second) : "";
    return name.empty() ? "node " + std::to_string(id) : name;
}

// "scenepick-glfw | selected: NAME | moved N | under the pointer: NAME", the
// last two parts only when they say something.
void Host::showTitle() {
    std::string title = kProgram;
    title += selected >= 0 ? " | selected: " + nameOf(selected) : " | nothing selected";
    if (selected >= 0 && moves > 0) {
        title += " | moved " + std::to_string(moves);
    }
    if (underPointer >= 0) {
        title += " | under the pointer: " + nameOf(underPointer);
    }
    glfwSetWindowTitle(window, title.c_str());
}

Host &hostOf(GLFWwindow *w) {
    return *static_cast<Host *>(glfwGetWindowUserPointer(w));
}
void onButton(GLFWwindow *w, int button, int action, int mods) {
    hostOf(w).events().mouseButton(button, action, mods);
}
void onCursor(GLFWwindow *w, double x, double y) {
    hostOf(w).events().cursor(x, y);
}
void onScroll(GLFWwindow *w, double /*dx*/, double dy) {
    hostOf(w).events().scroll(dy);
}
void onKey(GLFWwindow *w, int key, int /*scancode*/, int action, int mods) {
    hostOf(w).key(key, action, mods);
}
void onCharacter(GLFWwindow *w, unsigned int codepoint) {
    hostOf(w).character(codepoint);
}
void onResize(GLFWwindow *w, int width, int height) {
    hostOf(w).resize(width, height);
}
void onRefresh(GLFWwindow *w) {
    hostOf(w).refresh();
}

void onError(int code, const char *what) {
    std::fprintf(stderr, "%s: GLFW error %d: %s\n", kProgram, code, what);
}

// [snippet: glfw-context]
// Selection mode and the fixed-function pipeline the nodes draw with are in
// OpenGL's compatibility profile; where no 3.2 compatibility context is to
// be had (macOS offers none), a legacy 2.1 context has them too.
struct ContextRequest {
    int major, minor, profile;
};
constexpr ContextRequest kContexts[] = {
    {3, 2, GLFW_OPENGL_COMPAT_PROFILE},
    {2, 1, GLFW_OPENGL_ANY_PROFILE},
};

GLFWwindow *openWindow(const char *title, int w, int h) {
    for (const ContextRequest &request : kContexts) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, request.major);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, request.minor);
        glfwWindowHint(GLFW_OPENGL_PROFILE, request.profile);
        glfwWindowHint(GLFW_DEPTH_BITS, 24);
        if (GLFWwindow *window = glfwCreateWindow(w, h, title, nullptr, nullptr)) {
            return window;
        }
    }
    return nullptr;
}
// [end snippet]

int usage() {
    std::fprintf(stderr, "usage: %s [--quiet | --log FILE] MODEL\n", kProgram);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    // [snippet: console-choice]
    // The lines are ISO-8859-1: a UTF-8 terminal gets them converted, a log
    // file gets them as they are.
    scenepick::Utf8Console utf8(std::cout);
    std::ofstream log;
    std::ostream *console = scenepick::environmentIsUtf8() ? &utf8 : &std::cout;
    // [end snippet]
    const char *modelName = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            console = nullptr;
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            log.open(argv[++i], std::ios::binary);
            if (!log) {
                std::fprintf(stderr, "%s: %s: cannot write\n", kProgram, argv[i]);
                return 2;
            }
            console = &log;
        } else if (argv[i][0] == '-' || modelName != nullptr) {
            return usage();
        } else {
            modelName = argv[i];
        }
    }
    if (modelName == nullptr) {
        return usage();
    }

    glfwSetErrorCallback(onError);
    if (glfwInit() == GLFW_FALSE) {
        return 1;
    }
    GLFWwindow *window = openWindow(kProgram, kWidth, kHeight);
    if (window == nullptr) {
        std::fprintf(stderr, "%s: no OpenGL context with the compatibility profile\n", kProgram);
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    std::fprintf(stderr, "%s: OpenGL %s\n", kProgram,
                 reinterpret_cast<const char *>(glGetString(GL_VERSION)));

    std::string why;
    std::unique_ptr<scenepick::Model> model =
        scenepick::Model::load(modelName, why); // its nodes need the context
    if (!model) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, modelName, why.c_str());
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }
    {
        Host host(window, std::move(model), console);
        glfwSetWindowUserPointer(window, &host);
        glfwSetMouseButtonCallback(window, onButton);
        glfwSetCursorPosCallback(window, onCursor);
        glfwSetScrollCallback(window, onScroll);
        glfwSetKeyCallback(window, onKey);
        glfwSetCharCallback(window, onCharacter);
        glfwSetFramebufferSizeCallback(window, onResize);
        glfwSetWindowRefreshCallback(window, onRefresh);
        while (glfwWindowShouldClose(window) == GLFW_FALSE) {
            host.update();
            glfwWaitEvents();
        }
        glfwSetWindowUserPointer(window, nullptr);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
