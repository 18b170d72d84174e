// SPDX-License-Identifier: MIT
// The loader's real models on the test window: loading one or failing the
// test, and a scene that shows it to a Selection as a user's window does.
#pragma once

#include <memory>
#include <string>

#include "gl_fixture.h"
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Selection.h>

namespace testing_gl {

// The model read from path; null, and the test failed with the loader's
// reason, if it cannot be.
std::unique_ptr<scenepick::Model> mustLoad(const std::string &path);

// The model under a host root, seen by a camera with a perspective view
// from +z that is the current window's. The model is not owned and must
// outlive the scene.
class ModelScene {
public:
    explicit ModelScene(scenepick::Model &model);
    ~ModelScene();
    ModelScene(const ModelScene &) = delete;
    ModelScene &operator=(const ModelScene &) = delete;

    // A left click at x, y (window pixels, top left origin).
    void click(Selection &s, int x, int y);

    // Views the scene from `distance` along +z through an orthographic box
    // instead of the perspective.
    void lookOrtho(double distance, double left, double right, double bottom, double top,
                   double zNear, double zFar);

    scenepick::SGRoot root;
    TestCamera camera;
};

} // namespace testing_gl
