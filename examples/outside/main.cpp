// SPDX-License-Identifier: MIT
// A program of another project with its own global Scene, Model, Box, Colour
// and Mesh and its own Model.h, showing its boxes through scenepick's host
// layer: scenepick::Scene draws them, scenepick::GlutCamera holds the window,
// and a click selects one. Built against the installed package by
// scripts/check-package, which clicks it with --pick X Y.
//
// The region between "// [snippet: NAME]" and "// [end snippet]" is what
// docs/guide.md shows; scripts/lint checks that it matches.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "Model.h" // this project's own

// [snippet: outside]
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>

namespace {

// What the program draws: the project's Scene mirrored as scenepick nodes,
// a transform and a cube per box. The view owns the nodes; the Scene of the
// project stays the project's. Nodes call OpenGL when they are built, so
// show() builds them once the camera has opened the window.
struct View {
    Selection selection; // Knot, Selection and Camera keep their global names
    scenepick::GlutCamera camera;
    std::unique_ptr<scenepick::SGRoot> root;
    std::deque<scenepick::SGTransform> holders; // a deque: nodes do not move
    std::deque<scenepick::SGCube> cubes;
    std::unique_ptr<scenepick::Scene> scene;

    void show(const Scene &own) {
        root = std::make_unique<scenepick::SGRoot>();
        for (const Model &model : own.models) {
            for (const Box &box : model.boxes) {
                scenepick::SGTransform &holder = holders.emplace_back();
                const Colour c = box.colour;
                scenepick::SGCube &cube =
                    cubes.emplace_back(box.side, scenepick::Colour{c.r, c.g, c.b});
                double place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                place[12] = box.x;
                holder.setTranslation(place);
                holder.addChild(&cube);
                root->addChild(&holder);
            }
        }
        scene = std::make_unique<scenepick::Scene>(*root, selection, camera);
        scene->lookAt(0.0, 0.0, 6.0, 0.0, 0.0, 0.0);
        camera.setScene(scene.get());
    }
};
// [end snippet]

View *view = nullptr; // the callbacks' way to it; set once in main

void display() {
    view->scene->display();
}
void reshape(int w, int h) {
    view->camera.reshape(w, h);
}
void mouse(int b, int s, int x, int y) {
    view->selection.mousePressed(b, s, x, y, view->camera.getProjection());
}

} // namespace

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    Scene own{{Model{"pair",
                     {Box{-1.5, 1.0, Colour{0.8f, 0.2f, 0.2f}, Mesh{12}},
                      Box{1.5, 1.0, Colour{0.2f, 0.2f, 0.8f}, Mesh{12}}}}}};
    View shown;
    shown.camera.openWindow("outside", 400, 300);
    shown.show(own);
    view = &shown;
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    if (argc == 4 && std::strcmp(argv[1], "--pick") == 0) { // a scripted click, then out
        const int x = std::atoi(argv[2]);
        const int y = std::atoi(argv[3]);
        shown.camera.reshape(400, 300);
        mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
        return 0;
    }
    glutMainLoop();
}
