// SPDX-License-Identifier: MIT
#include "model_fixture.h"

using namespace scenepick; // the host layer

namespace testing_gl {

// Loads models and shows them through a test camera whose stored projection serves both redraws
// and clicks. The scene builds each projection on OpenGL's own stack and reads it back into the
// camera, while the view is set anew by the camera's hook at every redraw.
std::unique_ptr<Model> mustLoad(const std::string &path) {
    std::string error;
    std::unique_ptr<Model> model = Model::load(path, error);
    EXPECT_TRUE(model) << path << ": " << error;
    return model;
}

ModelScene::ModelScene(Model &model) {
    root.addChild(&model.top());
    camera.root = &root;
    // With the eye at z = 6 and clip distances 1 to 40, world z from 5 down to -34 is visible.
    camera.before = [] {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0.0, 0.0, 6.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    };
    // The push and pop leave the host's projection as it was; only the camera keeps the
    // perspective.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 1.0, 40.0);
    glGetDoublev(GL_PROJECTION_MATRIX, camera.getProjection());
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    Camera::setCurrentWindow(&camera);
}

ModelScene::~ModelScene() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ModelScene::click(Selection &s, int x, int y) {
    s.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
    s.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, x, y, camera.getProjection());
}

void ModelScene::lookOrtho(double distance, double left, double right, double bottom, double top,
                           double zNear, double zFar) {
    camera.before = [distance] {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(0.0, 0.0, -distance);
    };
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, zNear, zFar);
    glGetDoublev(GL_PROJECTION_MATRIX, camera.getProjection());
    // The box now lives in the camera alone; the current projection ends as identity.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace testing_gl
