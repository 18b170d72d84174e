#include "Selection.h"
#include "gl_fixture.h"

using namespace testing_gl;

namespace {

class Geometry : public Knot {
public:
    Geometry() { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        glBegin(GL_QUADS);
        glVertex3f(-0.5f, -0.5f, 0.0f);
        glVertex3f(0.5f, -0.5f, 0.0f);
        glVertex3f(0.5f, 0.5f, 0.0f);
        glVertex3f(-0.5f, 0.5f, 0.0f);
        glEnd();
        return Knot::traversal(s);
    }
};

class SelectionTest : public GLTest {};

TEST_F(SelectionTest, PickAtCentreSelectsHolder) {
    Knot root;
    Knot holder;
    Geometry geometry;
    root.addChild(&holder);
    holder.addChild(&geometry);
    TestCamera camera;
    camera.root = &root;
    Camera::setCurrentWindow(&camera);
    Selection selection;
    CoutCapture capture;
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kWindowWidth / 2, kWindowHeight / 2,
                           camera.getProjection());
    EXPECT_EQ(selection.getSelectedObject(), holder.getID());
    EXPECT_NE(capture.text().find(" OBJET SELECTIONNE : "), std::string::npos) << capture.text();
}

} // namespace
