// SPDX-License-Identifier: MIT
#include "Tool.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace workshop {

namespace {

// A framed model seen from the front and a little above, as the demo shows it.
constexpr double kEye[3] = {0.0, 1.2, 4.2};
constexpr double kAt[3] = {0.0, 0.0, 0.0};
// One cap for both directions: the constructor stops reading at eight paths and remember keeps at
// most eight.
constexpr std::size_t kMostRecent = 8;

// Where the recent files are kept between runs: XDG's configuration folder.
std::string recentFilesPath() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    // An XDG_CONFIG_HOME that is set but empty counts as unset. With HOME=/home/u and no XDG
    // folder the result is /home/u/.config/scenepick-workshop-recent. With neither variable it is
    // "", which both callers take as "keep no file".
    const std::string base = config != nullptr && *config != '\0' ? config
                             : home != nullptr                    ? std::string(home) + "/.config"
                                                                  : "";
    return base.empty() ? "" : base + "/scenepick-workshop-recent";
}

} // namespace

// The members are built in the order the class declares them, so root, scene and manipulator exist
// before the objects that take references to them. The two lambdas hold this, so a Session must
// stay at one address; Tool keeps it behind a unique_ptr.
Tool::Session::Session(std::unique_ptr<scenepick::Model> loaded, Selection &selection,
                       scenepick::GlutCamera &camera, GLFWwindow *window)
    : model(std::move(loaded)), scene(root, selection, camera), orbit(scene, kEye, kAt),
      manipulator(selection, camera, [this](double *view) { scene.viewing(view); }),
      gizmo(selection, camera, manipulator, [this](double *view) { scene.viewing(view); }),
      input(window, manipulator, &orbit) {
    input.setGizmo(&gizmo);
    // A null model is the empty session: the scene is then drawn from a root with no child.
    if (model) {
        root.addChild(&model->top());
    }
    // The same eye and target the orbit was given, so the first view and the orbit's own idea of
    // it agree.
    scene.lookAt(kEye[0], kEye[1], kEye[2], kAt[0], kAt[1], kAt[2]);
}

// Needs a current OpenGL context, since startSession ends in layOut, which sets the viewport. The
// empty session begun here means session is not null afterwards, which the accessors rely on when
// they dereference it unchecked.
Tool::Tool(GLFWwindow *window, std::ostream *echo) : window(window), lines(echo), utf8(lines) {
    picks.setOutput(&utf8);
    picks.setRedisplay([this] { stale = true; });
    picks.setListener([this](const Selection::Event &) { stale = true; });
    scenepick::GlutCamera::setUpContext();
    Camera::setCurrentWindow(&camera);
    startSession(nullptr);
    if (const std::string where = recentFilesPath(); !where.empty()) {
        std::ifstream in(where);
        // The file holds one path a line, most recent first, as remember writes it, so stopping at
        // the cap drops the oldest.
        for (std::string line; std::getline(in, line) && recent.size() < kMostRecent;) {
            if (!line.empty()) {
                recent.push_back(line);
            }
        }
    }
}

Tool::~Tool() {
    // The listener goes first, so that clearing the selection below does not call back into a Tool
    // being destroyed.
    picks.setListener({});
    picks.selectObject(-1);
    // The current window was set to this object's camera member, which is about to go.
    Camera::setCurrentWindow(nullptr);
}

void Tool::startSession(std::unique_ptr<scenepick::Model> model) {
    // The selection lets go of the old nodes before they go.
    picks.selectObject(-1);
    camera.setScene(nullptr);
    // Reset before the new session is made: plain assignment would build the new one while the old
    // one still lived.
    session.reset();
    session = std::make_unique<Session>(std::move(model), picks, camera, window);
    camera.setScene(&session->scene);
    // The callbacks belong to objects that are new with each session, so they are all set again
    // here.
    session->orbit.setRedisplay([this] { stale = true; });
    session->manipulator.setRedisplay([this] { stale = true; });
    session->manipulator.setOutput(&utf8);
    session->manipulator.setEditorClick(true);
    session->gizmo.setRedisplay([this] { stale = true; });
    session->scene.setOverlay([this] {
        session->manipulator.drawHover();
        session->gizmo.draw();
    });
    // Hands the new input adapter the rectangle already in use. A height of 0 tells layOut to keep
    // the framebuffer height it knows.
    layOut(viewRect, 0, framebufferHeight);
    stale = true;
}

void Tool::say(const std::string &text) {
    message = text;
    utf8 << text << std::endl;
    stale = true;
}

bool Tool::open(const std::string &path) {
    std::string why;
    // Loading comes before startSession, so a file that fails leaves the shown model, its
    // selection and its history as they were.
    std::unique_ptr<scenepick::Model> loaded = scenepick::Model::load(path, why);
    if (!loaded) {
        say("cannot open " + path + ": " + why);
        return false;
    }
    startSession(std::move(loaded));
    openPath = path;
    remember(path);
    say("opened " + path);
    return true;
}

// Moves path to the front and drops its older entry: with a, b, c kept, opening b gives b, a, c.
// With eight others kept, the last falls off.
void Tool::remember(const std::string &path) {
    std::vector<std::string> kept{path};
    for (const std::string &r : recent) {
        if (r != path && kept.size() < kMostRecent) {
            kept.push_back(r);
        }
    }
    recent = std::move(kept);
    if (const std::string where = recentFilesPath(); !where.empty()) {
        std::ofstream out(where, std::ios::trunc);
        for (const std::string &r : recent) {
            out << r << '\n';
        }
    }
}

bool Tool::save() {
    if (savePath.empty()) {
        say("no file to save to: give one in the path field and press Save as");
        return false;
    }
    return saveAs(savePath);
}

bool Tool::saveAs(const std::string &path) {
    if (!session->model) {
        say("nothing to save: no model is open");
        return false;
    }
    std::string why;
    // savePath changes only after this succeeds, so a failed Save as leaves the earlier save file
    // in force.
    if (!session->model->save(path, why)) {
        say("cannot save " + path + ": " + why);
        return false;
    }
    savePath = path;
    say("saved " + path);
    return true;
}

void Tool::select(int id) {
    picks.selectObject(id);
}

Knot *Tool::selectedNode() {
    return Knot::getNode(picks.getSelectedObject());
}

void Tool::edit(Part part, const Placement &p) {
    Knot *node = selectedNode();
    if (node == nullptr || !session->model) {
        return;
    }
    // Both poses are whole ones, so the recorded step can restore the node either way, though only
    // one part differs.
    const scenepick::Pose before = scenepick::Pose::of(*node);
    const scenepick::Pose after = withPart(before, part, p, session->model->framingScale());
    after.applyTo(*node);
    session->manipulator.history().record(node->getID(), before, after);
    stale = true;
}

void Tool::beginEdit() {
    if (Knot *node = selectedNode()) {
        // The identity is kept, not the pointer: editLive and endEdit look the node up again, and
        // go on with this node even if the selection changes during the drag.
        editNode = node->getID();
        editStart = scenepick::Pose::of(*node);
    }
}

void Tool::editLive(Part part, const Placement &p) {
    Knot *node = Knot::getNode(editNode);
    if (node == nullptr || !session->model) {
        return;
    }
    // Starts from the pose the node has now and replaces one part. Nothing is recorded here;
    // endEdit does that once, from editStart to the final pose.
    withPart(scenepick::Pose::of(*node), part, p, session->model->framingScale()).applyTo(*node);
    stale = true;
}

void Tool::endEdit() {
    if (Knot *node = Knot::getNode(editNode)) {
        session->manipulator.history().record(editNode, editStart, scenepick::Pose::of(*node));
    }
    editNode = -1;
}

void Tool::undo() {
    // Goes through the manipulator's own key handling, so the panel's undo and the keyboard's take
    // the same way.
    session->manipulator.keyPressed(scenepick::Manipulator::kUndoKey, 0, 0);
}

void Tool::redo() {
    session->manipulator.keyPressed(scenepick::Manipulator::kRedoKey, 0, 0);
}

int Tool::indexOf(int id) const {
    if (!session->model) {
        return -1;
    }
    const std::vector<scenepick::ModelNode> &nodes = session->model->nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].placing->getID() == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int Tool::selectedIndex() {
    return indexOf(picks.getSelectedObject());
}

// Needs an open model; at() throws for an index out of range. An unnamed node with identity 7 is
// shown as "node 7".
std::string Tool::nameOf(std::size_t index) const {
    const scenepick::ModelNode &n = session->model->nodes().at(index);
    return n.name.empty() ? "node " + std::to_string(n.placing->getID()) : n.name;
}

std::string Tool::pathOf(std::size_t index) const {
    const std::vector<scenepick::ModelNode> &nodes = session->model->nodes();
    std::string path = nameOf(index);
    // Climbs until a parent index is negative, putting each name in front: hand under arm under
    // robot gives robot/arm/hand.
    for (int at = nodes.at(index).parent; at >= 0;
         at = nodes[static_cast<std::size_t>(at)].parent) {
        path = nameOf(static_cast<std::size_t>(at)) + "/" + path;
    }
    return path;
}

void Tool::layOut(const Rect &view, int fbWidth, int fbHeight) {
    (void)fbWidth;
    viewRect = view;
    // A height of 0 or less keeps the last good one, which useViewViewport needs to turn the
    // rectangle over.
    framebufferHeight = fbHeight > 0 ? fbHeight : framebufferHeight;
    // The projection takes the view's aspect; the viewport is the view's.
    camera.reshape(viewRect.width > 0 ? viewRect.width : 1,
                   viewRect.height > 0 ? viewRect.height : 1);
    useViewViewport();
    session->input.setView(viewRect.left, viewRect.top, viewRect.width, viewRect.height);
}

void Tool::useViewViewport() const {
    // Rect counts down from the top, OpenGL up from the bottom. In a framebuffer 800 high, a view
    // with top 30 and height 600 starts at 800 - 30 - 600 = 170.
    glViewport(viewRect.left, framebufferHeight - viewRect.top - viewRect.height, viewRect.width,
               viewRect.height);
}

void Tool::renderView() {
    useViewViewport();
    // Only the view is cleared: the panels around it are drawn over their own.
    glEnable(GL_SCISSOR_TEST);
    // The scissor box repeats the viewport's rectangle because glClear heeds the scissor and not
    // the viewport.
    glScissor(viewRect.left, framebufferHeight - viewRect.top - viewRect.height, viewRect.width,
              viewRect.height);
    session->scene.render();
    // Left on, it would also cut the next frame's clear of the whole window down to the view.
    glDisable(GL_SCISSOR_TEST);
}

} // namespace workshop
