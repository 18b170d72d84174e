// SPDX-License-Identifier: MIT
// Panels: the workshop's Dear ImGui windows, laid out as fixed windows
// around the 3D view (Debian's Dear ImGui 1.86 has no docking): a tool bar
// along the top (path field, Open, recent files, Save, Save as, Undo, Redo),
// the outliner on the left, the properties on the right, the console along
// the bottom and the status bar under it. The view takes what is left and
// follows the window's size. Refers to the Tool (not owned).
//
// With a layout file, each frame whose widgets moved writes their
// rectangles there, one a line, "NAME LEFT TOP WIDTH HEIGHT" in window
// coordinates: what a test or a script driving the window from outside
// clicks on (rows are "row:NAME", fields "field:translation.x" and so on),
// and what it reads back: "selected NAME", then the part's translation,
// rotation and scale matrices ("placing", 48 values) and its local matrix
// in the file's units ("local", 16 values), each value to the last bit.
#pragma once

#include <string>
#include <vector>

#include "Tool.h"

namespace workshop {

class Panels {
public:
    // Window coordinates of the fixed panels' edges.
    static constexpr float kToolBarHeight = 36.0f;
    static constexpr float kOutlinerWidth = 260.0f;
    static constexpr float kPropertiesWidth = 320.0f;
    static constexpr float kConsoleHeight = 170.0f;
    static constexpr float kStatusHeight = 26.0f;

    explicit Panels(Tool &tool);

    Panels(const Panels &) = delete;
    Panels &operator=(const Panels &) = delete;

    // Between ImGui::NewFrame and ImGui::Render: every panel, and the
    // tool's view laid out in what they leave. scale: framebuffer pixels
    // per window coordinate.
    void draw(float scale);

    void setLayoutFile(const std::string &path) { layoutFile = path; }
    // The view's rectangle in window coordinates, as the last draw left it.
    bool overView(double x, double y) const;

    std::string pathField; // The tool bar's path, for Open and Save as.

private:
    void toolBar();
    void outliner();
    void outlinerRow(int index, const std::vector<std::vector<int>> &children,
                     const std::vector<bool> &reveal);
    void properties();
    void consolePanel();
    void statusBar();
    void placementField(const char *label, const char *group, Part part, Placement &p,
                        double *values, float speed, const char *format);
    void note(const std::string &name); // The last item's rectangle into the layout.
    void writeLayout();
    void selectionState(); // The selected part and its matrices, into the layout.

    Tool *tool;
    std::string layoutFile;
    std::vector<std::string> layout;     // This frame's rectangles.
    std::vector<std::string> lastLayout; // The ones written last.
    float viewX0 = 0, viewY0 = 0, viewX1 = 0, viewY1 = 0;
    int revealed = -1;           // The selection the outliner last scrolled to.
    std::size_t consoleSeen = 0; // Console lines the panel has scrolled past.
    std::string pointerPanel;    // Where the pointer is, when not over the view.
    std::string hoveredRow;      // The outliner row under the pointer.
};

} // namespace workshop
