// SPDX-License-Identifier: MIT
#include "Panels.h"

#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <scenepick/FileReplacer.h>
#include <scenepick/knot.h>

namespace workshop {

namespace {

// Fixed, undecorated, unmovable windows: the layout is the program's.
constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_NoBringToFrontOnFocus;

// ImGui applies these to the next Begin only, so each panel calls this just before its own, every
// frame.
void place(float x, float y, float w, float h) {
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
}

const ImVec4 kHoverColour(1.0f, 1.0f, 0.0f, 1.0f); // as the 3D view's hover outline

} // namespace

Panels::Panels(Tool &tool) : tool(&tool) {}

// Left and top edges count as inside, right and bottom do not. Before the first draw all four are
// 0, so no point is inside.
bool Panels::overView(double x, double y) const {
    return x >= viewX0 && y >= viewY0 && x < viewX1 && y < viewY1;
}

// Reads ImGui's last item, so it must follow its widget at once, before another item is submitted.
void Panels::note(const std::string &name) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    char line[256];
    // Each value is cut to a whole number on its own: edges 10.6 and 20.4 give left 10 and width
    // 9.
    std::snprintf(line, sizeof line, " %d %d %d %d", static_cast<int>(a.x), static_cast<int>(a.y),
                  static_cast<int>(b.x - a.x), static_cast<int>(b.y - a.y));
    layout.push_back(name + line);
}

// The order matters: the view's edges come first since the panels are placed by them, and the
// status bar comes after the other panels because it shows the pointerPanel they set.
void Panels::draw(float scale) {
    layout.clear();
    hoveredRow.clear();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    viewX0 = kOutlinerWidth;
    viewY0 = kToolBarHeight;
    // The view keeps at least one unit each way in a small window: 500 wide, the right edge would
    // be 180, left of 260, so it becomes 261.
    viewX1 = std::max(viewX0 + 1.0f, size.x - kPropertiesWidth);
    viewY1 = std::max(viewY0 + 1.0f, size.y - kConsoleHeight - kStatusHeight);
    pointerPanel.clear();
    toolBar();
    outliner();
    properties();
    consolePanel();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // A panel that claimed the pointer wins; the view gets it only when none did.
    if (pointerPanel.empty() && overView(mouse.x, mouse.y)) {
        pointerPanel = "the 3D view";
    }
    statusBar();
    // The tool takes framebuffer pixels. A 1280 by 800 window has its view at 260, 36, sized 700
    // by 568; at scale 2 that is 520, 72, 1400 by 1136.
    const Rect view{static_cast<int>(viewX0 * scale), static_cast<int>(viewY0 * scale),
                    static_cast<int>((viewX1 - viewX0) * scale),
                    static_cast<int>((viewY1 - viewY0) * scale)};
    char line[128];
    std::snprintf(line, sizeof line, "view %d %d %d %d", static_cast<int>(viewX0),
                  static_cast<int>(viewY0), static_cast<int>(viewX1 - viewX0),
                  static_cast<int>(viewY1 - viewY0));
    layout.emplace_back(line);
    // Where the handles shown can be taken, window coordinates.
    for (int k = scenepick::Gizmo::ArrowX; !layoutFile.empty() && k <= scenepick::Gizmo::CubeZ;
         ++k) {
        const auto h = static_cast<scenepick::Gizmo::Handle>(k);
        int x = 0, y = 0;
        // A handle without a grab point gets no line. The point is in the view's framebuffer
        // pixels: x 100 at scale 2 lies 50 units right of the view's left edge, at 310.
        if (tool->gizmo().grabPoint(h, x, y)) {
            std::snprintf(line, sizeof line, "handle:%s %d %d 1 1", handleName(h),
                          static_cast<int>(viewX0 + x / scale),
                          static_cast<int>(viewY0 + y / scale));
            layout.emplace_back(line);
        }
    }
    if (!layoutFile.empty()) {
        selectionState();
    }
    const Rect &was = tool->view();
    // The tool is told only when the rectangle differs from the one it holds, not every frame.
    if (view.left != was.left || view.top != was.top || view.width != was.width ||
        view.height != was.height) {
        tool->layOut(view, static_cast<int>(size.x * scale), static_cast<int>(size.y * scale));
    }
    writeLayout();
}

void Panels::selectionState() {
    // The selected part and its matrices as they stand, every bit of them.
    const int index = tool->selectedIndex();
    // The line is written even with nothing selected, so a reader can tell that from a missing
    // state.
    if (index < 0) {
        layout.emplace_back("selected -");
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    layout.push_back("selected " + tool->nameOf(i));
    const Knot &node = *tool->model()->nodes()[i].placing;
    std::string line = "placing";
    char number[40];
    // Seventeen significant digits bring a double back exactly when read. The three matrices go on
    // one line, 16 values each, in this order.
    for (const double *m : {node.getTranslation(), node.getRotation(), node.getScale()}) {
        for (int k = 0; k < 16; ++k) {
            std::snprintf(number, sizeof number, " %.17g", m[k]);
            line += number;
        }
    }
    layout.push_back(line);
    double local[16];
    tool->model()->localMatrix(i, local);
    line = "local";
    for (const double v : local) {
        std::snprintf(number, sizeof number, " %.17g", v);
        line += number;
    }
    layout.push_back(line);
}

void Panels::writeLayout() {
    // An unchanged layout costs no file write; the comparison covers the matrices too, so an edit
    // that moves no widget is still written.
    if (layoutFile.empty() || layout == lastLayout) {
        return;
    }
    std::string text;
    for (const std::string &l : layout) {
        text += l + '\n';
    }
    // Whole or not at all: a reader never meets half a layout.
    scenepick::FileReplacer out(layoutFile);
    // Both calls return a problem that tests false on success, so commit runs only after a good
    // write. After a failure lastLayout stays as it was, and the next frame tries again.
    if (!out.write(text.data(), text.size()) && !out.commit()) {
        lastLayout = layout;
    }
}

void Panels::toolBar() {
    place(0, 0, ImGui::GetIO().DisplaySize.x, kToolBarHeight);
    ImGui::Begin("##toolbar", nullptr, kFixed | ImGuiWindowFlags_NoTitleBar);
    ImGui::SetNextItemWidth(360);
    ImGui::InputTextWithHint("##path", "model file", &pathField);
    note("path");
    ImGui::SameLine();
    if (ImGui::Button("Open")) {
        // Acts in the middle of the frame; the panels drawn later ask the tool for its model
        // afresh rather than keeping a pointer from before.
        tool->open(pathField);
    }
    note("button:Open");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("##recent", "Recent", ImGuiComboFlags_None)) {
        // The entries exist, and have layout lines, only while the list is open.
        for (const std::string &r : tool->recentFiles()) {
            if (ImGui::Selectable(r.c_str())) {
                pathField = r;
                tool->open(r);
            }
            note("recent:" + r);
        }
        ImGui::EndCombo();
    }
    note("combo:Recent");
    // Each button's label and its one-word name in the layout.
    constexpr const char *kButtons[][2] = {
        {"Save", "Save"}, {"Save as", "SaveAs"}, {"Undo", "Undo"}, {"Redo", "Redo"}};
    for (const auto &button : kButtons) {
        const char *name = button[0];
        ImGui::SameLine();
        const bool pressed = ImGui::Button(name);
        // Noted before the press is acted on, while the button is still the last item. The layout
        // uses the second name because its lines are split at spaces.
        note(std::string("button:") + button[1]);
        if (!pressed) {
            continue;
        }
        const std::string which = name;
        if (which == "Save") {
            tool->save();
        } else if (which == "Save as") {
            tool->saveAs(pathField);
        } else if (which == "Undo") {
            tool->undo();
        } else {
            tool->redo();
        }
    }
    // pointerPanel is set inside Begin and End, as the hover test is about the current window.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        pointerPanel = "the tool bar";
    }
    ImGui::End();
}

void Panels::outliner() {
    place(0, kToolBarHeight, kOutlinerWidth, viewY1 - kToolBarHeight);
    ImGui::Begin("Outliner", nullptr, kFixed);
    const scenepick::Model *model = tool->model();
    if (model == nullptr || model->nodes().empty()) {
        ImGui::TextDisabled("no model: open one from the tool bar");
    } else {
        const std::vector<scenepick::ModelNode> &nodes = model->nodes();
        // Nodes store only their parent, so the child lists are rebuilt each frame; children keep
        // the order of the node list.
        std::vector<std::vector<int>> children(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].parent >= 0) {
                children[static_cast<std::size_t>(nodes[i].parent)].push_back(static_cast<int>(i));
            }
        }
        // A new selection opens the rows above it and is scrolled to.
        const int selected = tool->selectedIndex();
        std::vector<bool> reveal(nodes.size(), false);
        // Runs only when the selection changed, so rows the user folds afterwards stay folded.
        // With parents -1, 0, 1 and node 2 selected, it marks 1 and then 0, not 2 itself.
        if (selected != revealed && selected >= 0) {
            for (int at = nodes[static_cast<std::size_t>(selected)].parent; at >= 0;
                 at = nodes[static_cast<std::size_t>(at)].parent) {
                reveal[static_cast<std::size_t>(at)] = true;
            }
        }
        // Node 0 is the root of the drawn tree. revealed is updated after the rows, since the
        // selected row compares itself with the old value to know whether to scroll.
        outlinerRow(0, children, reveal);
        revealed = selected;
    }
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        pointerPanel = hoveredRow.empty() ? "the outliner" : "the outliner: " + hoveredRow;
    }
    ImGui::End();
}

void Panels::outlinerRow(int index, const std::vector<std::vector<int>> &children,
                         const std::vector<bool> &reveal) {
    const auto i = static_cast<std::size_t>(index);
    const scenepick::ModelNode &node = tool->model()->nodes()[i];
    // Selection and hover go by the knot's ID, while children, reveal and revealed go by the
    // node's index; the two must not be mixed.
    const int id = node.placing->getID();
    const bool selected = tool->selection().getSelectedObject() == id;
    const bool hovered = tool->manipulator().hovered() == id;
    // With OpenOnArrow a click on the name selects without folding the row.
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_OpenOnArrow |
                               ImGuiTreeNodeFlags_SpanAvailWidth;
    if (children[i].empty()) {
        // A leaf pushes nothing on ImGui's tree stack, so it must not be popped; the test before
        // TreePop below matches this one.
        flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
    }
    if (selected) {
        flags |= ImGuiTreeNodeFlags_Selected;
    }
    // Other rows are left alone and keep the state the user gave them.
    if (reveal[i]) {
        ImGui::SetNextItemOpen(true);
    }
    const std::string name = tool->nameOf(i);
    if (hovered) {
        ImGui::PushStyleColor(ImGuiCol_Text, kHoverColour);
    }
    // The ID, not the name, identifies the row to ImGui, so nodes with equal names fold and click
    // separately.
    const bool open = ImGui::TreeNodeEx(reinterpret_cast<void *>(static_cast<std::intptr_t>(id)),
                                        flags, "%s", name.c_str());
    if (hovered) {
        ImGui::PopStyleColor();
    }
    note("row:" + name);
    if (ImGui::IsItemHovered()) {
        hoveredRow = name;
    }
    // A click that folded or unfolded the row does not select it.
    if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) {
        tool->select(id);
    }
    // Scrolls only in the frame that first shows a new selection; doing it every frame would hold
    // the list there against the user's scrolling.
    if (selected && revealed != index) {
        ImGui::SetScrollHereY();
    }
    if (open && !children[i].empty()) {
        for (int c : children[i]) {
            outlinerRow(c, children, reveal);
        }
        ImGui::TreePop();
    }
}

// values must point into p: the widget changes one number there, and p as a whole then goes to the
// tool with part saying which matrix to remake.
void Panels::placementField(const char *label, const char *group, Part part, Placement &p,
                            double *values, float speed, const char *format) {
    ImGui::TextUnformatted(label);
    static const char *const kAxes[] = {"x", "y", "z"};
    // Two gaps of 4 between three fields: 308 available gives 100 each.
    const float width = (ImGui::GetContentRegionAvail().x - 2 * 4.0f) / 3.0f;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            ImGui::SameLine(0.0f, 4.0f);
        }
        ImGui::SetNextItemWidth(width);
        // The ## prefix hides the label while keeping the identity unique, as in ##rotationy.
        const std::string id = std::string("##") + group + kAxes[k];
        const bool changed = ImGui::DragScalar(id.c_str(), ImGuiDataType_Double, &values[k], speed,
                                               nullptr, nullptr, format);
        note(std::string("field:") + group + "." + kAxes[k]);
        // From the press on the field to its release, or from the start of
        // typing to Enter: one undo step.
        if (ImGui::IsItemActivated()) {
            tool->beginEdit();
        }
        if (changed) {
            tool->editLive(part, p);
        }
        // Comes after editLive so that a change made in the closing frame still falls within the
        // step. It also fires when the field was left unchanged.
        if (ImGui::IsItemDeactivated()) {
            tool->endEdit();
        }
    }
}

void Panels::properties() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    place(size.x - kPropertiesWidth, kToolBarHeight, kPropertiesWidth, viewY1 - kToolBarHeight);
    ImGui::Begin("Properties", nullptr, kFixed);
    const int index = tool->selectedIndex();
    if (index < 0) {
        ImGui::TextDisabled("nothing selected");
    } else {
        const auto i = static_cast<std::size_t>(index);
        const Knot &node = *tool->model()->nodes()[i].placing;
        // Read from the node anew each frame, so changes made elsewhere, by undo or the gizmo,
        // show at once, and a field's edit is kept only through editLive.
        Placement p = placementOf(node, tool->model()->framingScale());
        ImGui::Text("name: %s", tool->nameOf(i).c_str());
        note("name");
        ImGui::TextWrapped("path: %s", tool->pathOf(i).c_str());
        note("nodepath");
        ImGui::Separator();
        placementField("translation (file units)", "translation", Part::Translation, p,
                       p.translation, 0.01f, "%.4g");
        placementField("rotation (degrees)", "rotation", Part::Rotation, p, p.rotationDegrees, 0.5f,
                       "%.3f");
        placementField("scale", "scale", Part::Scale, p, p.scale, 0.01f, "%.4g");
    }
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        pointerPanel = "the properties";
    }
    ImGui::End();
}

void Panels::consolePanel() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    place(0, viewY1, size.x, kConsoleHeight);
    ImGui::Begin("Console", nullptr, kFixed);
    const std::deque<std::string> &lines = tool->console().lines();
    // Only the lines in sight are submitted; the clipper accounts for the height of the rest.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            ImGui::TextUnformatted(lines[static_cast<std::size_t>(k)].c_str());
        }
    }
    // Compares the running total, not the number of lines held: once 2000 are kept that number
    // stands still while new lines arrive.
    if (tool->console().total() != consoleSeen) {
        consoleSeen = tool->console().total();
        // The cursor is past the last line here, so 1.0 brings the end to the panel's bottom.
        ImGui::SetScrollHereY(1.0f);
    }
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        pointerPanel = "the console";
    }
    ImGui::End();
}

void Panels::statusBar() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    place(0, size.y - kStatusHeight, size.x, kStatusHeight);
    ImGui::Begin("##status", nullptr, kFixed | ImGuiWindowFlags_NoTitleBar);
    std::string over = pointerPanel;
    // Over the view, the text names the part under the pointer instead; a negative index means
    // there is none.
    if (over == "the 3D view") {
        const int hovered = tool->indexOf(tool->manipulator().hovered());
        over =
            hovered >= 0 ? tool->pathOf(static_cast<std::size_t>(hovered)) : "the 3D view, no part";
    }
    ImGui::Text("over: %s", over.empty() ? "nothing" : over.c_str());
    note("status");
    if (!tool->status().empty()) {
        ImGui::SameLine(0.0f, 40.0f);
        ImGui::TextUnformatted(tool->status().c_str());
    }
    ImGui::End();
}

} // namespace workshop
