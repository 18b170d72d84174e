// SPDX-License-Identifier: MIT
// Reads each model file named on the command line through the loader and,
// when it loads, draws it once on screen and once in a pick through
// Selection, in a real window. Prints one line per file: what it holds or
// why it was refused. A crash, a hang or a sanitizer report is the failure
// that tests/sweep_models.sh looks for; a refusal is a fine outcome.
#include <iostream>
#include <memory>
#include <string>

#include <scenepick/GlutCamera.h>
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/scenepick_gl.h>

#include "cout_redirect.h"

using namespace scenepick; // the host layer

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    Selection selection;
    GlutCamera camera;
    camera.openWindow("scenepick model sweep", 200, 150);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        std::unique_ptr<Model> model = Model::load(argv[i], error);
        if (!model) {
            std::cout << argv[i] << ": refused: " << error << '\n';
            continue;
        }
        SGRoot root;
        root.addChild(&model->top());
        Scene scene(root, selection, camera);
        camera.setScene(&scene);
        scene.render();
        {
            const testing_gl::CoutRedirect quiet; // the pick's report
            selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 75, camera.getProjection());
            selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, 100, 75, camera.getProjection());
        }
        scene.render();
        camera.setScene(nullptr);
        const GLenum glError = glGetError();
        if (glError != GL_NO_ERROR) {
            std::cout << argv[i] << ": OpenGL error " << glError << '\n';
            ++failures;
            continue;
        }
        std::cout << argv[i] << ": " << model->nodes().size() << " nodes, depth " << model->depth()
                  << '\n';
    }
    return failures == 0 ? 0 : 1;
}
