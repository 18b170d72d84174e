// SPDX-License-Identifier: MIT
// The editor's click of Manipulator (setEditorClick): which of the
// library's gestures a plain left press stands for, from what lies under
// the pointer and what is selected.
#include <algorithm>
#include <vector>

#include <scenepick/Camera.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

void Manipulator::editorPress(int x, int y) {
    const int selected = selection->getSelectedObject();
    const std::vector<int> under = selection->pickAt(x, y, camera->getProjection());
    const bool inSelection = std::find(under.begin(), under.end(), selected) != under.end();
    if (under.empty() && Knot::getNode(selected) != nullptr) {
        // On nothing: the release the library gives a right click, with its line.
        selection->mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, camera->getProjection());
        return;
    }
    if (!under.empty() && !inSelection && Knot::getNode(selected) != nullptr) {
        // Another part: a fresh pick there, not a climb of the old chain.
        selection->selectObject(Knot::kNoSelection);
    }
    selection->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera->getProjection());
}

} // namespace scenepick
