// SPDX-License-Identifier: MIT
// A program of the parent project: a square on the left half of the window,
// under a group node of the program's own. Run with --pick X Y it clicks once
// at window position (X, Y), prints the selection report and exits;
// otherwise it shows the window and picks with the left button.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace {

// A group: picking what it holds selects it. It leaves traversal to the
// base, so it draws nothing of its own and picks skip it where they can
// without its saying so.
struct Group : Knot {
    Group() { setNodeType(SG_TRANSFORM); }
};

// The left half of the view, filled.
struct LeftHalf : Knot {
    LeftHalf() { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        glRectf(-1.0f, -1.0f, 0.0f, 1.0f);
        return Knot::traversal(s);
    }
    // What traversal draws of its own, as it overrides it.
    std::optional<scenepick::Box> bounds() const override {
        return scenepick::Box{{-1.0, -1.0, 0.0}, {0.0, 1.0, 0.0}};
    }
};

} // namespace

int main(int argc, char **argv) {
    host::openWindow(&argc, argv);
    const bool scripted = argc == 4 && std::strcmp(argv[1], "--pick") == 0;
    if (!scripted && argc != 1) {
        std::fprintf(stderr, "usage: %s [--pick X Y]\n", argv[0]);
        return 2;
    }
    // Nodes call OpenGL when they are built, so they come after the window.
    Group root;
    Group group;
    LeftHalf square;
    root.addChild(&group);
    group.addChild(&square);
    host::show(&root);
    if (scripted) {
        host::click(std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    glutMainLoop();
    return 0;
}
