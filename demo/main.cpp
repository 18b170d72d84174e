// SPDX-License-Identifier: MIT
// scenepick-demo: a jointed arm and a few loose objects, or a model file, to
// pick, climb and move with the mouse and keyboard, and to look round with
// the middle button and the wheel. With --script it replays a file of events
// without a user and writes screenshots; see docs/demo.md.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "replay.h"
#include "script.h"
#include "workshop.h"
#include <scenepick/Gizmo.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Model.h>
#include <scenepick/Orbit.h>
#include <scenepick/Problem.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/Utf8Console.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

static_assert(script::kLeftButton == GLUT_LEFT_BUTTON &&
                  script::kMiddleButton == GLUT_MIDDLE_BUTTON &&
                  script::kRightButton == GLUT_RIGHT_BUTTON &&
                  script::kWheelUp == Orbit::kWheelUp && script::kWheelDown == Orbit::kWheelDown,
              "script buttons are GLUT's");
static_assert(script::kShift == GLUT_ACTIVE_SHIFT && script::kCtrl == GLUT_ACTIVE_CTRL &&
                  script::kAlt == GLUT_ACTIVE_ALT && script::kShift == Manipulator::kShift &&
                  script::kCtrl == Manipulator::kCtrl && script::kAlt == Manipulator::kAlt &&
                  script::kKeyEscape == Manipulator::kEscapeKey &&
                  script::kKeyCtrlZ == Manipulator::kUndoKey &&
                  script::kKeyCtrlY == Manipulator::kRedoKey,
              "script modifiers and keys are GLUT's and the manipulator's");
static_assert(script::kKeyLeft == GLUT_KEY_LEFT && script::kKeyUp == GLUT_KEY_UP &&
                  script::kKeyRight == GLUT_KEY_RIGHT && script::kKeyDown == GLUT_KEY_DOWN &&
                  script::kKeyPageUp == GLUT_KEY_PAGE_UP &&
                  script::kKeyPageDown == GLUT_KEY_PAGE_DOWN,
              "script special keys are GLUT's");

namespace {

// The host's own keys, taken before Selection sees the keys: back to the
// view the demo started with, and Ctrl+S, which saves the model.
constexpr unsigned char kResetView = 'v';
constexpr unsigned char kSave = script::kKeyCtrlS;
constexpr unsigned char kShowGizmo = 'g';
constexpr unsigned char kFrame = 'f';

// Where the eye starts: the arm seen from the front and a little above; a
// model, framed about the origin, from a distance at which it fills most
// of the window.
constexpr double kArmEye[3] = {0.9, 1.8, 7.5};
constexpr double kArmAt[3] = {0.9, 0.1, 0.0};
constexpr double kModelEye[3] = {0.0, 1.2, 4.2};
constexpr double kModelAt[3] = {0.0, 0.0, 0.0};

// GLUT's callbacks get no context, so what they reach is here. Built in this
// order: the workshop's nodes take their identities from it.
Selection selection;
GlutCamera camera;
Workshop workshop;
Scene scene(workshop.root, selection, camera);
SGRoot modelRoot; // Holds the model when one is shown.
Scene modelScene(modelRoot, selection, camera);
std::unique_ptr<Model> model; // The MODEL file, when one is given.
std::string saveTarget;       // --save OUT: where Ctrl+S and a bare save write; "" if none.
Scene *shown = &scene;        // What the window shows: the arm or the model.
std::unique_ptr<Orbit> orbit; // Moves the eye of `shown`.
int framesShown = 0;          // Display calls so far; the window is up after the first.
bool replaying = false;       // A script is replayed: a failed save ends the run.
// The mouse's hover, drags and undo, in front of the Selection.
Manipulator manipulator(selection, camera, [](double *view) { shown->viewing(view); });
// The transform handles, in front of the manipulator; G shows and hides them.
Gizmo gizmo(selection, camera, manipulator, [](double *view) { shown->viewing(view); });
bool gizmoShown = false;
bool utf8Terminal = false; // The locale's character set is UTF-8: French texts are converted.
double pickView[16];       // The view the geometry pick starts from, as `shown` last formed it.

// A French text of the demo's own, ISO-8859-1 in the source, as the
// terminal shows it. File names printed beside it are left as they are.
std::string french(const char *latin1) {
    return utf8Terminal ? utf8FromLatin1(latin1) : std::string(latin1);
}

// The geometry pick (--pick geometry) reads the view at each pick: kept as
// the eye now stands before anything the mouse does.
void keepPickView() {
    shown->viewing(pickView);
}

void display() {
    ++framesShown;
    shown->display();
}
void reshape(int w, int h) {
    camera.reshape(w, h);
    selection.setPickViewport(0, 0, w, h);
}
// The mouse with the modifiers held; the replay passes a script's own.
void mouseWith(int button, int state, int x, int y, int modifiers) {
    keepPickView();
    if (!orbit->mouse(button, state, x, y) &&
        !(gizmoShown && gizmo.mousePressed(button, state, x, y, modifiers))) {
        manipulator.mousePressed(button, state, x, y, modifiers);
    }
}
void mouse(int button, int state, int x, int y) {
    mouseWith(button, state, x, y, glutGetModifiers());
}
// Writes the posed model to path, or to the --save file when path is empty.
// A save that cannot be done says why on standard error and changes nothing;
// at the keyboard the session goes on.
bool saveModel(const std::string &path) {
    const std::string &target = path.empty() ? saveTarget : path;
    if (model == nullptr || target.empty()) {
        std::cerr << kProgram << ": nothing saved: start with --save OUT MODEL to name the file\n";
        return false;
    }
    std::vector<std::string> repaired;
    const scenepick::Problem problem = model->save(target, &repaired);
    for (const std::string &line : repaired) {
        std::cerr << kProgram << ": " << target << ": mended: " << line << '\n';
    }
    if (problem) {
        std::cerr << kProgram << ": " << target << ": " << problem.reason() << '\n';
        return false;
    }
    std::cout << french("Mod\xE8le enregistr\xE9 : ") << target << std::endl;
    return true;
}
// A replay stops at a failed save, with status 2, as it stops at Escape.
void saveFromKey() {
    if (!saveModel("") && replaying) {
        std::exit(2);
    }
}
void motion(int x, int y) {
    orbit->motion(x, y);
    keepPickView();
    if (!(gizmoShown && gizmo.motion(x, y, 0))) {
        manipulator.motion(x, y);
    }
}
void hover(int x, int y) {
    keepPickView();
    // Over a handle no part is under the pointer.
    const bool onHandle = gizmoShown && gizmo.passiveMotion(x, y);
    manipulator.passiveMotion(onHandle ? -1000000 : x, onHandle ? -1000000 : y);
}
void keyboard(unsigned char key, int x, int y) {
    if (key == script::kKeyEscape) {
        std::exit(0);
    }
    if (key == kResetView) {
        orbit->reset();
        return;
    }
    if (key == kSave) {
        saveFromKey();
        return;
    }
    if (key == kFrame) {
        if (const Knot *node = Knot::getNode(selection.getSelectedObject())) {
            orbit->frame(*node);
        }
        return;
    }
    if (key == kShowGizmo) {
        gizmoShown = !gizmoShown;
        glutPostRedisplay();
        return;
    }
    // T, R and H choose the handles too; L switches their axes and is theirs alone.
    if (gizmo.key(key) && (key == 'l' || key == 'L')) {
        return;
    }
    manipulator.keyPressed(key, x, y);
}
void special(int key, int x, int y) {
    manipulator.specialPressed(key, x, y);
}
// At the keyboard Escape quits; a script's `key escape` gives it to the
// manipulator, which empties the set.
void escapeSet() {
    manipulator.keyPressed(Manipulator::kEscapeKey, 0, 0);
}
void printNodes() {
    model->printNodeTable(std::cout);
}

// Reads and checks the whole script before a window exists or an event
// runs. Prints what is wrong and returns false if anything is.
bool readScript(const char *name, script::Parsed &parsed) {
    const std::string shownName = std::strcmp(name, "-") == 0 ? "<stdin>" : name;
    std::string text;
    if (const scenepick::Problem why = script::load(name, text)) {
        std::cerr << kProgram << ": " << shownName << ": " << why.reason() << '\n';
        return false;
    }
    std::istringstream in(text);
    parsed = script::parse(in, shownName);
    for (const std::string &error : parsed.errors) {
        std::cerr << error << '\n';
    }
    return parsed.errors.empty();
}

// Why the window does not fit the screen (GLUT connected, no window yet),
// naming the largest that does, if it does not.
scenepick::Problem screenRefuses(const Options &options) {
    const int w = glutGet(GLUT_SCREEN_WIDTH), h = glutGet(GLUT_SCREEN_HEIGHT);
    if (options.width <= w && options.height <= h) {
        return {};
    }
    return scenepick::Problem("larger than the screen, " + sizeText(w, h));
}

// Why the context cannot render into and set a viewport over the whole
// window (its window current), naming the largest size it takes, if it
// cannot; past that, shots come out clipped or Mesa fails.
scenepick::Problem contextRefuses(const Options &options) {
    GLint viewport[2] = {INT_MAX, INT_MAX};
    GLint renderbuffer = INT_MAX; // Left alone where the query is unknown.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    const int w = std::min(viewport[0], renderbuffer), h = std::min(viewport[1], renderbuffer);
    if (options.width <= w && options.height <= h) {
        return {};
    }
    return scenepick::Problem("larger than OpenGL draws here, " + sizeText(w, h));
}

// What keeps a script's event from running with these options, or "". The
// node table and saves need a model, and a save without a file (Ctrl+S, or
// save alone) needs --save, which itself needs a model.
std::string cannotRun(const script::Event &e, const Options &options) {
    const bool isSave = e.kind == script::Event::Save;
    const bool isSaveKey = e.kind == script::Event::Key && e.code == script::kKeyCtrlS;
    if (options.modelName == nullptr && (e.kind == script::Event::Nodes || isSave)) {
        return isSave ? "save writes a model, and no MODEL was given"
                      : "nodes lists a model's nodes, and no MODEL was given";
    }
    if (isSave && e.path.empty() && options.saveName == nullptr) {
        return "save needs a file name, or --save OUT";
    }
    if (isSaveKey && options.saveName == nullptr) {
        return "ctrl-s saves to the --save file, and no --save OUT was given";
    }
    return {};
}

// Reads MODEL, when given, before any window: a file that cannot be shown
// is refused with the reason, as is a script that asks for what the options
// do not give.
bool readModel(const Options &options, const script::Parsed &parsed) {
    for (const script::Event &e : parsed.events) {
        const std::string why = cannotRun(e, options);
        if (!why.empty()) {
            std::cerr << parsed.name << ':' << e.line << ": " << why << '\n';
            return false;
        }
    }
    if (options.modelName == nullptr) {
        return true;
    }
    scenepick::Made<Model> loaded = Model::load(options.modelName);
    if (loaded.problem) {
        std::cerr << kProgram << ": " << options.modelName << ": " << loaded.problem.reason()
                  << '\n';
        return false;
    }
    model = std::move(loaded.value);
    modelRoot.addChild(&model->top());
    shown = &modelScene;
    saveTarget = options.saveName != nullptr ? options.saveName : "";
    return true;
}

void printLegend(const Options &options) {
    if (model == nullptr) {
        workshop.printLegend(std::cout);
        return;
    }
    std::cout << french("Mod\xE8le : ") << options.modelName << ", " << model->nodes().size()
              << " noeuds, racine " << model->nodes().front().placing->getID() << std::endl;
    std::cout << "Vue : bouton du milieu pour tourner, molette pour approcher, V pour revenir"
              << std::endl;
    std::cout << "Enregistrer : Ctrl+S, "
              << (saveTarget.empty() ? "avec --save OUT pour nommer le fichier"
                                     : "dans " + saveTarget)
              << std::endl;
}

void installCallbacks() {
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutPassiveMotionFunc(hover);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
}

// Until the window is mapped and has been drawn once, the pixels read back
// and the viewport are not yet the window's. The bound is for a display that
// never maps it; a loaded machine (the tests side by side) can take seconds.
bool waitForTheWindow() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (framesShown == 0 && std::chrono::steady_clock::now() < until) {
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return framesShown > 0;
}

} // namespace

int main(int argc, char **argv) {
    // The library's lines are ISO-8859-1; a UTF-8 terminal gets them as
    // UTF-8. In the C locale (the tests) the bytes go out as they are.
    static Utf8Console utf8Console(std::cout);
    utf8Terminal = environmentIsUtf8();
    if (utf8Terminal) {
        selection.setOutput(&utf8Console);
        manipulator.setOutput(&utf8Console);
    }
    Options options;
    if (!readOptions(argc, argv, options)) {
        return kUsageStatus;
    }
    camera.setPickCulling(options.pickCulling);
    script::Parsed parsed;
    if (options.scriptName != nullptr && !readScript(options.scriptName, parsed)) {
        return 2;
    }
    if (!readModel(options, parsed)) {
        return 2;
    }
    if (options.nodes) {
        printNodes();
        return 0;
    }

    int glutArgc = static_cast<int>(options.glutArgs.size());
    options.glutArgs.push_back(nullptr);
    glutInit(&glutArgc, options.glutArgs.data());
    if (const scenepick::Problem p = screenRefuses(options)) {
        return refuseSize(options, p.reason());
    }
    camera.setScene(shown);
    camera.openWindow("scenepick demo", options.width, options.height);
    if (const scenepick::Problem p = contextRefuses(options)) {
        return refuseSize(options, p.reason());
    }
    const double *eye = model ? kModelEye : kArmEye;
    const double *at = model ? kModelAt : kArmAt;
    shown->lookAt(eye[0], eye[1], eye[2], at[0], at[1], at[2]);
    orbit = std::make_unique<Orbit>(*shown, eye, at);
    if (model) {
        // A model's parts get boxes fitted to them, the library's cubes not.
        manipulator.setRoot(modelRoot);
        modelScene.setOutlineSelection(false);
        modelScene.setOverlay([] {
            manipulator.drawSelection();
            manipulator.drawHover();
            if (gizmoShown) {
                gizmo.draw();
            }
        });
    } else {
        manipulator.setRoot(workshop.root);
        scene.setOverlay([] {
            manipulator.drawHover();
            if (gizmoShown) {
                gizmo.draw();
            }
        });
    }
    if (options.geometryPick) {
        selection.setPickMethod(Selection::PickMethod::Geometry);
        selection.setPickScene(model ? &modelRoot : &workshop.root, pickView);
        selection.setPickViewport(0, 0, camera.width(), camera.height());
        keepPickView();
    }
    installCallbacks();

    printLegend(options);
    selection.printHelp();

    if (options.scriptName == nullptr) {
        glutMainLoop();
        return 0;
    }
    if (!waitForTheWindow()) {
        std::cerr << kProgram << ": the window never showed up\n";
        return 1;
    }
    const Callbacks callbacks{mouseWith, motion,    hover,      keyboard,
                              special,   escapeSet, printNodes, saveModel};
    replaying = true;
    return replay(parsed.events, callbacks, *shown, parsed.name);
}
