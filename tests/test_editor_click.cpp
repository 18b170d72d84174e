// SPDX-License-Identifier: MIT
// The manipulator's editor click (setEditorClick): a click on another part
// selects that part instead of climbing the old chain, a click on the
// selected part climbs as the library's does, a click on nothing releases.
// Off, a click is the library's.
#include <string>
#include <utility>

#include "selection_fixture.h"
#include <scenepick/Manipulator.h>
#include <scenepick/Matrix.h>

using namespace testing_gl;

namespace {

constexpr Rect kLeft{20, 100, 180, 200};
constexpr Rect kRight{220, 100, 380, 200};
// GLUT's positions (y down) of their middles, and of empty background.
constexpr int kLeftX = 100, kRightX = 300, kRowY = H - 150, kEmptyY = 20;

class EditorClickTest : public SelectionTest {
protected:
    void SetUp() override {
        SelectionTest::SetUp();
        // Each part is a holder whose chain goes on to the named root, so a
        // climb has somewhere to go.
        assembly = namedChild(root);
        left = holder(assembly, kLeft, -0.5);
        top = root;
        right = holder(assembly, kRight, -0.5);
        manipulator.setOutput(nullptr);
        manipulator.setRedisplay([] {});
    }

    int press(int x, int y) {
        CoutCapture quiet;
        manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
        return sel->getSelectedObject();
    }

public:                  // named by pointers to members in the table
    Knot *top = nullptr; // Named by the empty geometry above `assembly`.
    Knot *assembly = nullptr;
    Knot *left = nullptr;
    Knot *right = nullptr;
    scenepick::Manipulator manipulator{*sel, camera,
                                       [](double *m) { scenepick::Matrix::identity().store(m); }};
};

TEST_F(EditorClickTest, ClicksSelectOtherPartsClimbTheSelectedOneAndReleaseOnNothing) {
    manipulator.setEditorClick(true);
    EXPECT_TRUE(manipulator.editorClicks());
    struct Case {
        const char *name;
        int x, y;
        Knot *EditorClickTest::*selects; // null member: nothing selected after it.
    } cases[] = {
        {"first click: the left part", kLeftX, kRowY, &EditorClickTest::left},
        {"another part: selected, no climb", kRightX, kRowY, &EditorClickTest::right},
        {"back to the left part", kLeftX, kRowY, &EditorClickTest::left},
        {"the selected part again: one step up its chain", kLeftX, kRowY, &EditorClickTest::top},
        {"a part the selection holds: the chain goes on", kLeftX, kRowY, &EditorClickTest::left},
        {"nothing: released", kLeftX, kEmptyY, nullptr},
        {"nothing again: still none", kRightX, kEmptyY, nullptr},
        {"after a release, a part", kRightX, kRowY, &EditorClickTest::right},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(press(c.x, c.y), c.selects != nullptr ? (this->*c.selects)->getID() : -1);
    }
}

TEST_F(EditorClickTest, OffAClickIsTheLibrarysAndClimbsTheOldChainWhereverItLands) {
    EXPECT_FALSE(manipulator.editorClicks());
    EXPECT_EQ(press(kLeftX, kRowY), left->getID());
    EXPECT_EQ(press(kRightX, kRowY), root->getID());
    EXPECT_EQ(press(kRightX, kEmptyY), left->getID());
}

} // namespace
