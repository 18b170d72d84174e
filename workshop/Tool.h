// SPDX-License-Identifier: MIT
// Tool: what the workshop's panels and script act on. It owns the library's
// Selection, the camera, the console store and, for the model shown, a
// Session: the root, the Model, the Scene, the Orbit, the Manipulator (with
// its History) and the GLFW adapter, all made anew when another file is
// opened, so that no undo step of one model can reach a node of the next.
// The window is GLFW's. Every change a panel makes goes through here: a
// row click selects as a pick would, a property edit is one undo step of
// the manipulator's History, undo and redo are the manipulator's, and a
// save writes the model as it stands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <scenepick/Gizmo.h>
#include <scenepick/GlfwInput.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/History.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Model.h>
#include <scenepick/Orbit.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/Utf8Console.h>

#include "ConsoleLines.h"
#include "Placement.h"

struct GLFWwindow;

namespace workshop {

// A rectangle in framebuffer pixels from the window's top-left corner.
struct Rect {
    int left, top, width, height;
    bool contains(int x, int y) const {
        return x >= left && y >= top && x < left + width && y < top + height;
    }
};

class Tool {
public:
    // echo: where the console lines go besides the panel (null: nowhere).
    Tool(GLFWwindow *window, std::ostream *echo);
    ~Tool();

    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    // Opens the model file at path in place of the one shown; on failure
    // keeps it and says why in the status and the console. The file joins
    // the recent files.
    bool open(const std::string &path);
    // Saves to the save file (--save, or the last Save as); false, with the
    // reason in the status, when there is none or the save fails.
    bool save();
    // Saves to path, which becomes the save file when the save succeeds.
    bool saveAs(const std::string &path);

    // An outliner row's click: selects the node as a pick on its part would.
    void select(int id);
    // One typed edit of the selected node's translation, rotation or scale:
    // one undo step.
    void edit(Part part, const Placement &p);
    // A drag in a property field: live changes between begin and end, one
    // undo step at the end.
    void beginEdit();
    void editLive(Part part, const Placement &p);
    void endEdit();
    void undo();
    void redo();

    // The selected model node's index in model()->nodes(), -1 for none.
    int selectedIndex();
    // The node's index whose placing has that identity, -1 for none.
    int indexOf(int id) const;
    // A node's name as the panels show it: the file's, or "node N".
    std::string nameOf(std::size_t index) const;
    // Its names from the root down, joined by '/'.
    std::string pathOf(std::size_t index) const;

    // Where the 3D view lies in a framebuffer of fbWidth x fbHeight.
    void layOut(const Rect &view, int fbWidth, int fbHeight);
    const Rect &view() const { return viewRect; }
    // Draws the 3D view into its viewport, which stays set for the events
    // that follow (the library's picks read it).
    void renderView();
    // The viewport of the 3D view, for the picks between frames.
    void useViewViewport() const;

    // Asks for one more frame.
    void redisplay() { stale = true; }
    bool takeStale() {
        const bool s = stale;
        stale = false;
        return s;
    }

    const scenepick::Model *model() const { return session->model.get(); }
    // The model's top node, null when nothing is open.
    Knot *modelTop() { return session->model ? &session->model->top() : nullptr; }
    Selection &selection() { return picks; }
    scenepick::Manipulator &manipulator() { return session->manipulator; }
    scenepick::GlfwInput &input() { return session->input; }
    scenepick::Gizmo &gizmo() { return session->gizmo; }
    scenepick::Orbit &orbit() { return session->orbit; }
    const ConsoleLines &console() const { return lines; }
    std::ostream &consoleStream() { return utf8; }

    const std::string &status() const { return message; }
    void say(const std::string &text);
    const std::vector<std::string> &recentFiles() const { return recent; }
    const std::string &saveFile() const { return savePath; }
    void setSaveFile(const std::string &path) { savePath = path; }
    const std::string &openFile() const { return openPath; }

private:
    struct Session {
        Session(std::unique_ptr<scenepick::Model> model, Selection &selection,
                scenepick::GlutCamera &camera, GLFWwindow *window);
        scenepick::SGRoot root;
        std::unique_ptr<scenepick::Model> model; // null: nothing open
        scenepick::Scene scene;
        scenepick::Orbit orbit;
        scenepick::Manipulator manipulator;
        scenepick::Gizmo gizmo;
        scenepick::GlfwInput input;
    };
    void startSession(std::unique_ptr<scenepick::Model> model);
    void remember(const std::string &path);
    Knot *selectedNode();

    GLFWwindow *window;               // GLFW's.
    ConsoleLines lines;               // The console panel's lines, UTF-8.
    scenepick::Utf8Console utf8;      // The library's Latin-1 lines into `lines`.
    Selection picks;                  // The user's selection.
    scenepick::GlutCamera camera;     // Its reshape and redraw make no GLUT call.
    std::unique_ptr<Session> session; // The model shown and what acts on it.
    Rect viewRect{0, 0, 1, 1};
    int framebufferHeight = 1;
    bool stale = true;
    scenepick::Pose editStart{};     // The selected node's pose when a field drag began.
    int editNode = -1;               // Its identity; -1: no field drag under way.
    std::string message;             // The status bar's message.
    std::string savePath;            // Where Save writes; "" for nowhere yet.
    std::string openPath;            // The file shown.
    std::vector<std::string> recent; // Most recent first.
};

} // namespace workshop
