// SPDX-License-Identifier: MIT
// scenepick-workshop: open a model, take it apart, save it. A GLFW 3
// window with a compatibility-profile context (the host layer draws with
// the fixed-function pipeline), Dear ImGui's panels through its GLFW and
// OpenGL 2 backends, and the host layer's 3D view between them.
//
//   scenepick-workshop [--size WxH] [--script FILE] [--save OUT] [--layout FILE] [MODEL]
//
// The mouse is the 3D view's only over the 3D view: a press there and the
// drag that follows go to the host layer, wherever the pointer goes then;
// a press over a panel, and its drag, are the panel's. Keys go to the host
// layer unless a text field has the keyboard. With --script the program
// replays FILE (Commands.h) once the window shows, then quits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <scenepick/scenepick_gl.h> // before GLFW, which then brings no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <scenepick/knot.h>

#include "Commands.h"
#include "Panels.h"
#include "Shot.h"
#include "Tool.h"

namespace {

constexpr const char *kProgram = "scenepick-workshop";
// The exit status for a bad command line; a script that cannot be read or a step that fails ends
// with 2 as well.
constexpr int kUsage = 2;

// An empty string means the option was not given.
struct Options {
    int width = 1280, height = 800;
    std::string script, save, layout, model;
};

int usage() {
    std::fprintf(stderr,
                 "usage: %s [--size WxH] [--script FILE] [--save OUT] [--layout FILE] [MODEL]\n",
                 kProgram);
    return kUsage;
}

// Leaves o untouched unless the whole text is a size within the limits.
bool readSize(const char *text, Options &o) {
    int w = 0, h = 0;
    char end = 0;
    // The trailing %c catches leftovers: 1280x800 converts two items and passes, 1280x800px
    // converts three and is refused.
    if (std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2 || w < 320 || h < 240 || w > 8192 ||
        h > 8192) {
        return false;
    }
    o.width = w;
    o.height = h;
    return true;
}

bool readOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last, without its value, matches none of the named cases and falls
        // to the '-' test below, which refuses it.
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            if (!readSize(argv[++i], o)) {
                std::fprintf(stderr, "%s: --size takes WxH, from 320x240 to 8192x8192\n", kProgram);
                return false;
            }
        } else if (a == "--script" && hasValue) {
            o.script = argv[++i];
        } else if (a == "--save" && hasValue) {
            o.save = argv[++i];
        } else if (a == "--layout" && hasValue) {
            o.layout = argv[++i];
        } else if (a.empty() || a[0] == '-' || !o.model.empty()) {
            // Refuses an unknown option, an empty argument and a second model; main then prints
            // the usage line.
            return false;
        } else {
            o.model = a;
        }
    }
    return true;
}

// Selection mode and the fixed-function pipeline the nodes draw with are in
// OpenGL's compatibility profile; a legacy 2.1 context has them too.
GLFWwindow *openWindow(int w, int h) {
    // Tried in order. Profiles exist from OpenGL 3.2 on, and GLFW wants the "any" profile for
    // versions below that.
    const int kContexts[][3] = {{3, 2, GLFW_OPENGL_COMPAT_PROFILE},
                                {2, 1, GLFW_OPENGL_ANY_PROFILE}};
    for (const auto &c : kContexts) {
        // Hints outlast a failed attempt, so each round starts from the defaults and sets all it
        // needs, the depth bits included.
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, c[0]);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, c[1]);
        glfwWindowHint(GLFW_OPENGL_PROFILE, c[2]);
        glfwWindowHint(GLFW_DEPTH_BITS, 24);
        // A refused first context still reaches onError, so a GLFW error may be printed although
        // the second attempt then succeeds.
        if (GLFWwindow *window = glfwCreateWindow(w, h, kProgram, nullptr, nullptr)) {
            return window;
        }
    }
    return nullptr;
}

// The program: the window's callbacks, the frame, the replay.
class App {
public:
    // tool is declared before panels, which is built on it. The window's context must be current
    // by now, because Tool's constructor makes OpenGL calls.
    App(GLFWwindow *window, const Options &options)
        : window(window), tool(window, &std::cout), panels(tool) {
        panels.setLayoutFile(options.layout);
        tool.setSaveFile(options.save);
    }

    workshop::Tool &workshopTool() { return tool; }
    workshop::Panels &workshopPanels() { return panels; }

    void frame(const std::string &shot = "");
    int replay(const workshop::Script &script);
    void showTitle();

    void mouseButton(int button, int action, int mods);
    void cursor(double x, double y);
    void scroll(double dy);
    void key(int key, int action, int mods);
    void character(unsigned int codepoint);
    void drop(const char *path);

private:
    // The workshop's own character keys; false for the host layer's.
    bool ownCharacter(unsigned int c);
    // The library's key for the workshop's: W, E, R are T, R, H.
    static unsigned int libraryKey(unsigned int c);
    bool overView(double x, double y) const {
        // Being inside the view's rectangle is not enough: a popup or a dragged panel that lies
        // over it makes Dear ImGui claim the mouse.
        return panels.overView(x, y) && !ImGui::GetIO().WantCaptureMouse;
    }
    bool viewDragging() const { return viewButtons != 0; }
    float scale() const;

    GLFWwindow *window;
    workshop::Tool tool;
    workshop::Panels panels;
    unsigned viewButtons = 0; // The buttons pressed over the view and still down, by GLFW bit.
    bool hoverShown = false;  // The pointer was over the view at its last motion.
    // The title last set, which showTitle compares with the new one.
    std::string title;
};

// Framebuffer pixels per window unit: 2560 pixels across a window 1280 wide give 2. A window of
// width 0 gives 1, which avoids the division.
float App::scale() const {
    int w = 0, fw = 0, h = 0, fh = 0;
    glfwGetWindowSize(window, &w, &h);
    glfwGetFramebufferSize(window, &fw, &fh);
    return w > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f;
}

// Draws one whole frame: panels are laid out first, then the 3D view is drawn, then the panels'
// draw data goes over it. With a shot path, the picture is written as well.
void App::frame(const std::string &shot) {
    if (tool.input().hover()) {
        tool.redisplay();
    }
    // Both backends must begin their frame before ImGui::NewFrame, which uses the size, time and
    // input they supply.
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // Runs before renderView, so what a panel changes in the tool already shows in this frame's 3D
    // view.
    panels.draw(scale());
    ImGui::Render();
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window, &fw, &fh);
    // Back to the whole window, since the previous frame ended with the view's viewport set.
    glViewport(0, 0, fw, fh);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tool.renderView();
    glViewport(0, 0, fw, fh);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    if (!shot.empty()) {
        // Comes before the swap, after which the back buffer's contents are undefined. A failure
        // is said after the panels were built, so the status shows it from the next frame on.
        if (const scenepick::Problem why = workshop::writeWindowShot(fw, fh, shot)) {
            tool.say("cannot write shot " + shot + ": " + why.reason());
        }
    }
    glfwSwapBuffers(window);
    // The library's picks between frames read the view's viewport.
    tool.useViewViewport();
    showTitle();
}

void App::showTitle() {
    const int index = tool.selectedIndex();
    // Rebuilt every frame, but the window system is called only when the text differs from the
    // last.
    const std::string now =
        std::string(kProgram) + " | " +
        (index >= 0 ? "selected: " + tool.nameOf(static_cast<std::size_t>(index))
                    : std::string("nothing selected"));
    if (now != title) {
        title = now;
        glfwSetWindowTitle(window, title.c_str());
    }
}

void App::mouseButton(int button, int action, int mods) {
    // Dear ImGui hears of every button first, whoever the press belongs to, so its own record of
    // what is down stays right.
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
    // Left, right and middle are GLFW's 0, 1 and 2; further buttons go to Dear ImGui alone.
    if (button < 0 || button > 2) {
        return;
    }
    // Left is 1, right 2 and middle 4, so left and middle held together make viewButtons 5.
    const unsigned bit = 1u << button;
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    if (action == GLFW_PRESS) {
        // A press is the view's only over the view; its drag stays the view's.
        if (!viewDragging() && !overView(x, y)) {
            return;
        }
        viewButtons |= bit;
    } else {
        // The release of a press that began on a panel is not the view's, even when the pointer
        // has since moved over the view.
        if ((viewButtons & bit) == 0) {
            return;
        }
        // The release is passed on wherever the pointer is, so a drag that ends over a panel still
        // ends for the host layer.
        viewButtons &= ~bit;
    }
    tool.input().mouseButton(button, action, mods);
}

void App::cursor(double x, double y) {
    // While a view button is down, motion goes to the view without asking where the pointer is.
    if (viewDragging()) {
        tool.input().cursor(x, y);
    } else if (overView(x, y)) {
        // Remembered so that leaving the view sends the far-off point below once, not at each
        // motion over the panels.
        hoverShown = true;
        tool.input().cursor(x, y);
    } else if (hoverShown) {
        // Off the view: no part is under the pointer any more.
        hoverShown = false;
        tool.manipulator().passiveMotion(-1000000, -1000000);
    }
}

void App::scroll(double dy) {
    ImGui_ImplGlfw_ScrollCallback(window, 0.0, dy);
    double x = 0.0, y = 0.0;
    // The scroll callback brings no position, so it is asked for here.
    glfwGetCursorPos(window, &x, &y);
    if (overView(x, y)) {
        tool.input().scroll(dy);
    }
}

void App::key(int key, int action, int mods) {
    // onKey drops the scancode it is given; it is looked up from the key again here.
    ImGui_ImplGlfw_KeyCallback(window, key, glfwGetKeyScancode(key), action, mods);
    if (ImGui::GetIO().WantTextInput) {
        return;
    }
    // Only the press counts for these two shortcuts. A held Ctrl+S saves once, and its repeats and
    // release go on to the host layer.
    if (action == GLFW_PRESS && (mods & GLFW_MOD_CONTROL) != 0 && key == GLFW_KEY_Q) {
        // Only raises the flag: main's loop still draws its frames and then ends.
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    } else if (action == GLFW_PRESS && (mods & GLFW_MOD_CONTROL) != 0 && key == GLFW_KEY_S) {
        tool.save();
    } else {
        tool.input().key(key, action, mods);
    }
}

void App::character(unsigned int codepoint) {
    ImGui_ImplGlfw_CharCallback(window, codepoint);
    if (ImGui::GetIO().WantTextInput) {
        return;
    }
    // Asked with the character as typed; the translation to the library's key comes after, for
    // what the workshop does not take itself.
    if (!ownCharacter(codepoint)) {
        tool.input().character(libraryKey(codepoint));
    }
}

// Used for typed characters and for a script's keys alike, so both choose the same handles.
unsigned int App::libraryKey(unsigned int c) {
    // W, E and R choose the handles, as in other editors: the library's T, R and H.
    constexpr unsigned int kKeys[][2] = {{'w', 't'}, {'e', 'r'}, {'r', 'h'},
                                         {'W', 'T'}, {'E', 'R'}, {'R', 'H'}};
    for (const auto &k : kKeys) {
        if (c == k[0]) {
            // Returns at the first match, so a key is translated once: e becomes r and does not go
            // on to h. Other characters, t among them, pass through unchanged.
            return k[1];
        }
    }
    return c;
}

// Tests lower case only, so V and F go on to the host layer.
bool App::ownCharacter(unsigned int c) {
    if (c == 'v') {
        tool.orbit().reset();
        return true;
    }
    if (c == 'f') {
        // The selection, or the whole model when nothing is selected.
        if (const Knot *node = Knot::getNode(tool.selection().getSelectedObject())) {
            tool.orbit().frame(*node);
        } else if (Knot *top = tool.modelTop()) {
            tool.orbit().frame(*top);
        }
        // Taken even when no model is open and there is nothing to frame.
        return true;
    }
    return false;
}

// The path field shows the dropped path whether or not it opens; on failure Tool::open keeps the
// old model and says why.
void App::drop(const char *path) {
    panels.pathField = path;
    tool.open(path);
}

// Runs the steps in order by calling the tool, gizmo and manipulator directly, and polls no window
// events itself. Returns 0 at the end or at an Escape key step, and 2 at the first step that
// fails, leaving the rest undone.
int App::replay(const workshop::Script &script) {
    for (const workshop::Step &s : script.steps) {
        // A new model brings a new manipulator and gizmo.
        scenepick::Manipulator *m = &tool.manipulator();
        scenepick::Gizmo *g = &tool.gizmo();
        std::string shot;
        if (s.panel) {
            // The first word names the command. The words after it are indexed without a count
            // here, so they must be present when the step arrives.
            const std::vector<std::string> &w = s.words;
            if (w[0] == "select") {
                int found = -1;
                for (std::size_t i = 0; tool.model() != nullptr && i < tool.model()->nodes().size();
                     ++i) {
                    // Compares the name the panels show, so an unnamed node can be chosen as "node
                    // 7". Of several nodes with one name, the first in nodes() is taken.
                    if (tool.nameOf(i) == w[1]) {
                        // Tool::select takes the node's identity, not its index.
                        found = tool.model()->nodes()[i].placing->getID();
                        break;
                    }
                }
                if (found < 0) {
                    std::cerr << script.name << ':' << s.line << ": no node is named "
                              << script::quoted(w[1]) << '\n';
                    return 2;
                }
                tool.select(found);
            } else if (w[0] == "translation" || w[0] == "rotation" || w[0] == "scale") {
                const int index = tool.selectedIndex();
                if (index < 0) {
                    std::cerr << script.name << ':' << s.line << ": nothing is selected\n";
                    return 2;
                }
                // Reads the placement as it stands, with the same framing scale Tool::edit uses to
                // write it back; the three values of the named part are then replaced.
                workshop::Placement p = workshop::placementOf(
                    *tool.model()->nodes()[static_cast<std::size_t>(index)].placing,
                    tool.model()->framingScale());
                double *values = w[0] == "translation" ? p.translation
                                 : w[0] == "rotation"  ? p.rotationDegrees
                                                       : p.scale;
                for (int k = 0; k < 3; ++k) {
                    // Words 1 to 3 are the x, y and z values.
                    values[k] = workshop::number(w[static_cast<std::size_t>(k) + 1]);
                }
                tool.edit(w[0] == "translation" ? workshop::Part::Translation
                          : w[0] == "rotation"  ? workshop::Part::Rotation
                                                : workshop::Part::Scale,
                          p);
            } else if (w[0] == "gizmo") {
                using G = scenepick::Gizmo;
                if (w[1] == "local" || w[1] == "world") {
                    g->setSpace(w[1] == "local" ? G::Space::Local : G::Space::World);
                } else {
                    g->setMode(w[1] == "move"   ? G::Mode::Move
                               : w[1] == "turn" ? G::Mode::Turn
                                                : G::Mode::Scale);
                }
            } else if (w[0] == "handle") {
                scenepick::Gizmo::Handle h{};
                workshop::handleNamed(w[1], h);
                int x = 0, y = 0;
                // Supplies the point to press, in x and y. It fails when the handle is not shown,
                // and the step then ends the replay.
                if (!g->grabPoint(h, x, y)) {
                    std::cerr << script.name << ':' << s.line << ": the handle " << w[1]
                              << " does not show\n";
                    return 2;
                }
                // The words are handle, name, dx, dy and an optional fifth, whose presence alone
                // means Ctrl is held.
                const int mods = w.size() == 5 ? scenepick::Manipulator::kCtrl : 0;
                const int dx = static_cast<int>(workshop::number(w[2]));
                const int dy = static_cast<int>(workshop::number(w[3]));
                g->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, mods);
                for (int k = 1; k <= 16; ++k) {
                    // Multiplying before dividing keeps the steps even in whole pixels: with dx
                    // 10, step 1 moves 0, step 8 moves 5 and step 16 exactly 10, the point of the
                    // release.
                    g->motion(x + dx * k / 16, y + dy * k / 16, mods);
                }
                g->mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, x + dx, y + dy, mods);
            } else if (w[0] == "undo") {
                tool.undo();
            } else if (w[0] == "redo") {
                tool.redo();
            } else if (w[0] == "open") {
                panels.pathField = w[1];
                // Once this succeeds, m and g point into the session it replaced; they are fetched
                // afresh at the next step.
                if (!tool.open(w[1])) {
                    return 2;
                }
            } else if (w[0] == "saveas") {
                panels.pathField = w[1];
                if (!tool.saveAs(w[1])) {
                    return 2;
                }
            }
        } else {
            const script::Event &e = s.event;
            switch (e.kind) {
            case script::Event::Click:
                // The gizmo is asked first, as its handles lie over the model; the manipulator
                // gets the press only if the gizmo declines. The release is asked about
                // separately, in the same order.
                if (!g->mousePressed(e.button, GLUT_DOWN, e.x, e.y, 0)) {
                    m->mousePressed(e.button, GLUT_DOWN, e.x, e.y, 0);
                }
                if (!g->mousePressed(e.button, GLUT_UP, e.x, e.y, 0)) {
                    m->mousePressed(e.button, GLUT_UP, e.x, e.y, 0);
                }
                break;
            case script::Event::Drag:
                // A middle-button drag turns to the orbit alone; neither gizmo nor manipulator
                // sees it.
                if (e.button == script::kMiddleButton) {
                    tool.orbit().mouse(e.button, GLUT_DOWN, e.x, e.y);
                    for (const script::Point &p : script::dragPath(e)) {
                        tool.orbit().motion(p.x, p.y);
                    }
                    tool.orbit().mouse(e.button, GLUT_UP, e.toX, e.toY);
                    break;
                }
                // With a modifier held, the gizmo is not even asked, and the drag goes to the
                // manipulator below.
                if (e.modifiers == 0 && g->mousePressed(e.button, GLUT_DOWN, e.x, e.y, 0)) {
                    // On a handle: the gizmo's drag, Ctrl snapping.
                    for (const script::Point &p : script::dragPath(e)) {
                        g->motion(p.x, p.y, 0);
                    }
                    g->mousePressed(e.button, GLUT_UP, e.toX, e.toY, 0);
                    break;
                }
                m->mousePressed(e.button, GLUT_DOWN, e.x, e.y, e.modifiers);
                for (const script::Point &p : script::dragPath(e)) {
                    m->motion(p.x, p.y);
                }
                m->mousePressed(e.button, GLUT_UP, e.toX, e.toY, e.modifiers);
                break;
            case script::Event::Box:
            case script::Event::Lasso:
                // Box and lasso differ only in the path between press and release; the modifiers
                // tell the manipulator what the drag means.
                m->mousePressed(e.button, GLUT_DOWN, e.x, e.y, e.modifiers);
                for (const script::Point &p :
                     e.kind == script::Event::Box ? script::dragPath(e) : script::lassoPath(e)) {
                    m->motion(p.x, p.y);
                }
                m->mousePressed(e.button, GLUT_UP, e.toX, e.toY, e.modifiers);
                break;
            case script::Event::Escape:
                // This goes to the manipulator and the replay continues, unlike the Escape key
                // under Key, which ends it.
                m->keyPressed(scenepick::Manipulator::kEscapeKey, 0, 0);
                break;
            case script::Event::Hover:
                if (g->passiveMotion(e.x, e.y)) {
                    // When the gizmo has the pointer, the manipulator is sent a point far outside
                    // the window, so that no part stays marked under the handle.
                    m->passiveMotion(-1000000, -1000000);
                } else {
                    m->passiveMotion(e.x, e.y);
                }
                break;
            case script::Event::Wheel:
                // In GLUT's manner a wheel notch is a button pressed and released at once; the
                // position plays no part here, so 0, 0 serves.
                tool.orbit().mouse(e.button, GLUT_DOWN, 0, 0);
                tool.orbit().mouse(e.button, GLUT_UP, 0, 0);
                break;
            case script::Event::Key:
                if (e.code == script::kKeyEscape) {
                    // Ends the replay as a success; later steps do not run and no further frame is
                    // drawn.
                    return 0;
                }
                // Mirrors Ctrl+S in App::key, but here a failed save stops the replay.
                if (e.code == script::kKeyCtrlS) {
                    if (!tool.save()) {
                        return 2;
                    }
                } else if (!ownCharacter(static_cast<unsigned int>(e.code))) {
                    const auto c =
                        static_cast<unsigned char>(libraryKey(static_cast<unsigned>(e.code)));
                    // The gizmo sees each key first. Only l or L, when the gizmo takes it, is kept
                    // from the manipulator; any other key reaches both.
                    if (!(g->key(c) && (c == 'l' || c == 'L'))) {
                        m->keyPressed(c, 0, 0);
                    }
                }
                break;
            case script::Event::Special: m->specialPressed(e.code, 0, 0); break;
            case script::Event::Nodes:
                if (tool.model() != nullptr) {
                    tool.model()->printNodeTable(tool.consoleStream());
                }
                break;
            case script::Event::Save:
                // A save step without a path uses the current save file; one with a path makes
                // that the save file, as Save as does.
                if (!(e.path.empty() ? tool.save() : tool.saveAs(e.path))) {
                    return 2;
                }
                break;
            // Only notes the path: the picture is taken by the second frame below.
            case script::Event::Shot: shot = e.path; break;
            }
        }
        // The panels follow what the step did, then the shot.
        frame();
        // An empty shot makes this a plain frame, so each step that gets here draws two.
        frame(shot);
    }
    return 0;
}

App &appOf(GLFWwindow *w) {
    // main sets the user pointer before it installs the callbacks, so they find the App here.
    return *static_cast<App *>(glfwGetWindowUserPointer(w));
}
void onButton(GLFWwindow *w, int button, int action, int mods) {
    appOf(w).mouseButton(button, action, mods);
}
void onCursor(GLFWwindow *w, double x, double y) {
    appOf(w).cursor(x, y);
}
// Sideways scrolling is dropped; App::scroll passes Dear ImGui 0 for it.
void onScroll(GLFWwindow *w, double /*dx*/, double dy) {
    appOf(w).scroll(dy);
}
void onKey(GLFWwindow *w, int key, int /*scancode*/, int action, int mods) {
    appOf(w).key(key, action, mods);
}
void onCharacter(GLFWwindow *w, unsigned int c) {
    appOf(w).character(c);
}
void onDrop(GLFWwindow *w, int count, const char **paths) {
    // Of several files dropped together, the first is opened.
    if (count > 0) {
        appOf(w).drop(paths[0]);
    }
}
void onError(int code, const char *what) {
    std::fprintf(stderr, "%s: GLFW error %d: %s\n", kProgram, code, what);
}

} // namespace

// Exit status: 0 for a normal end, 1 when GLFW or the window cannot start, 2 for bad options, a
// bad script or a replay that fails.
int main(int argc, char **argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        return usage();
    }
    workshop::Script script;
    if (!options.script.empty()) {
        // Read before any window opens, so a script with errors ends the run with all of them
        // listed and nothing shown.
        script = workshop::readScript(options.script);
        if (!script.errors.empty()) {
            for (const std::string &e : script.errors) {
                std::cerr << e << '\n';
            }
            return 2;
        }
    }
    // GLFW allows this before glfwInit, and set here it reports a failure of glfwInit too.
    glfwSetErrorCallback(onError);
    if (glfwInit() == GLFW_FALSE) {
        return 1;
    }
    GLFWwindow *window = openWindow(options.width, options.height);
    if (window == nullptr) {
        std::fprintf(stderr, "%s: no OpenGL context with the compatibility profile\n", kProgram);
        glfwTerminate();
        return 1;
    }
    // Must precede the OpenGL backend's start and the App, which both work on the current context.
    glfwMakeContextCurrent(window);
    // Swaps do not wait for the display's refresh; in the interactive loop, the wait for events
    // sets the pace.
    glfwSwapInterval(0);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // the layout is the program's, nothing to keep
    ImGui::StyleColorsDark();
    // False: the backend installs no callbacks of its own. App's handlers pass it the events and
    // then decide whether the view gets them too.
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL2_Init();
    int status = 0;
    {
        // The inner block ends the App, and with it the Tool and its session, while the window and
        // its context still exist.
        App app(window, options);
        glfwSetWindowUserPointer(window, &app);
        glfwSetMouseButtonCallback(window, onButton);
        glfwSetCursorPosCallback(window, onCursor);
        glfwSetScrollCallback(window, onScroll);
        glfwSetKeyCallback(window, onKey);
        glfwSetCharCallback(window, onCharacter);
        glfwSetDropCallback(window, onDrop);
        if (!options.model.empty()) {
            app.workshopPanels().pathField = options.model;
            // Without a script a model that fails to open leaves an empty workshop to go on with;
            // with one, the replay is skipped and the status is 2.
            if (!app.workshopTool().open(options.model) && !options.script.empty()) {
                status = 2;
            }
        }
        // Two frames lay the panels and the view out before any event.
        app.frame();
        app.frame();
        if (status == 0 && !options.script.empty()) {
            status = app.replay(script);
        } else if (status == 0) {
            while (glfwWindowShouldClose(window) == GLFW_FALSE) {
                // Idle, it waits. Dear ImGui reads the buttons once a frame,
                // so a press and a release that come in one batch need a
                // frame each way: the second sees the button up again.
                glfwWaitEventsTimeout(0.25);
                app.frame();
                app.frame();
            }
        }
        // The App dies at the end of this block, and the window outlives it, so its pointer is
        // cleared first.
        glfwSetWindowUserPointer(window, nullptr);
    }
    // Taken down in the reverse of the order of setting up: the backends need the Dear ImGui
    // context, and the OpenGL one the window's context as well.
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
