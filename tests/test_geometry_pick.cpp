// SPDX-License-Identifier: MIT
// The geometry pick (Selection::PickMethod::Geometry) against selection mode
// on small scenes whose answer is known: what a press selects and reports,
// names past the name stack's room, hitAt's point, depth and normal, what a
// node that gives no shapes is picked by, and nodes moved after a pick.
// tests/geometry_compare.cpp compares the methods on whole scenes.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "pick_pass.h"
#include <scenepick/Geometry.h>
#include <scenepick/GeometryPick.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Matrix.h>
#include <scenepick/MeshNode.h>
#include <scenepick/PickShapes.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>

using scenepick::Matrix;
using testing_gl::CoutCapture;
using testing_gl::GLTest;
using testing_gl::kWindowHeight;
using testing_gl::kWindowWidth;
using testing_gl::TestCamera;

namespace {

constexpr int kCentreX = kWindowWidth / 2;
constexpr int kCentreY = kWindowHeight / 2;

// Two quads of edge 1 facing the eye, each under its own holder: near at
// z = -5, far at z = -6 and a little to the right, both under the pointer
// at the window's centre.
struct TwoQuads {
    scenepick::SGRoot root;
    scenepick::SGTransform nearHolder, farHolder;
    scenepick::SGQuad nearQuad{1.0, {1, 0, 0}}, farQuad{1.0, {0, 1, 0}};

    TwoQuads() {
        root.addChild(&nearHolder);
        root.addChild(&farHolder);
        nearHolder.addChild(&nearQuad);
        farHolder.addChild(&farQuad);
        nearHolder.setTranslation(Matrix::translation(0.0, 0.0, -5.0).data());
        farHolder.setTranslation(Matrix::translation(0.2, 0.0, -6.0).data());
    }
};

class GeometryPickTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        Matrix::perspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 1.0, 20.0)
            .store(camera.getProjection());
        Camera::setCurrentWindow(&camera);
        selection.setOutput(nullptr);
        selection.setRedisplay([] {});
        selection.setPickViewport(0, 0, kWindowWidth, kWindowHeight);
    }
    void TearDown() override {
        Camera::setCurrentWindow(nullptr);
        GLTest::TearDown();
    }

    // The records a selection-mode pass at (x, y) gives of camera.root.
    std::vector<GLuint> selectionModeWords(int x, int y) {
        return pick_pass::pickPass(x, y, camera.getProjection(), [this] { camera.redraw(); }).words;
    }

    // The same records from the geometry pick, as words.
    std::vector<GLuint> geometryWords(Knot &root, int x, int y) {
        scenepick::PickRegion region;
        region.x = x;
        region.y = y;
        region.width = pick_pass::kRegion;
        region.height = pick_pass::kRegion;
        region.projection = camera.getProjection();
        region.viewport[2] = kWindowWidth;
        region.viewport[3] = kWindowHeight;
        std::vector<GLuint> words;
        for (const scenepick::PickRecord &r : pick.records(root, region)) {
            words.push_back(static_cast<GLuint>(r.names.size()));
            words.push_back(r.zmin);
            words.push_back(r.zmax);
            words.insert(words.end(), r.names.begin(), r.names.end());
        }
        return words;
    }

    // The report, selection and chain of a left press, released after.
    struct Press {
        std::string report;
        int chosen;
        std::vector<int> chain;
    };
    Press press(Selection::PickMethod method, int x, int y) {
        selection.setPickMethod(method);
        CoutCapture out;
        selection.setOutput(&std::cout);
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
        Press p{"", selection.getSelectedObject(), selection.getChain()};
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
        selection.setOutput(nullptr);
        p.report = out.text();
        return p;
    }

    TestCamera camera;
    Selection selection;
    scenepick::GeometryPick pick;
};

// Records' depths differ in the last bits of single precision: names only.
std::vector<std::vector<GLuint>> namesOf(const std::vector<GLuint> &words) {
    std::vector<std::vector<GLuint>> out;
    for (std::size_t at = 0; at < words.size(); at += 3 + words[at]) {
        out.emplace_back(words.begin() + static_cast<long>(at + 3),
                         words.begin() + static_cast<long>(at + 3 + words[at]));
    }
    return out;
}

TEST_F(GeometryPickTest, SelectionModeIsTheDefault) {
    const Selection fresh;
    EXPECT_EQ(fresh.pickMethod(), Selection::PickMethod::SelectionMode);
}

TEST_F(GeometryPickTest, APressSelectsAndReportsAsSelectionModeWithoutARedraw) {
    TwoQuads scene;
    camera.root = &scene.root;
    selection.setPickScene(&scene.root, nullptr);
    const Press bySelection = press(Selection::PickMethod::SelectionMode, kCentreX, kCentreY);
    const int redraws = camera.redraws;
    Camera::setCurrentWindow(nullptr); // nothing to redraw through
    const Press byGeometry = press(Selection::PickMethod::Geometry, kCentreX, kCentreY);
    EXPECT_EQ(camera.redraws, redraws);
    EXPECT_EQ(bySelection.chosen, scene.nearHolder.getID());
    EXPECT_EQ(byGeometry.chosen, bySelection.chosen);
    EXPECT_EQ(byGeometry.chain, bySelection.chain);
    EXPECT_EQ(byGeometry.report, bySelection.report);
    EXPECT_NE(byGeometry.report.find("Nombre d objets rencontr\xE9s : 2"), std::string::npos);
    EXPECT_EQ(selection.pickAt(kCentreX, kCentreY, camera.getProjection()), bySelection.chain);
}

TEST_F(GeometryPickTest, NamesPastTheStacksRoomComeOutAsSelectionModeGivesThem) {
    // Seventy quads each holding the next a little nearer the eye: deeper
    // than the 62 names the walk pushes, so the innermost holders replace
    // the top name, and the innermost quad is the nearest.
    scenepick::SGRoot root;
    std::vector<std::unique_ptr<scenepick::SGQuad>> chain;
    Knot *above = &root;
    for (int i = 0; i < 70; ++i) {
        chain.push_back(std::make_unique<scenepick::SGQuad>(1.0, scenepick::Colour{1, 1, 1}));
        above->addChild(chain.back().get());
        above = chain.back().get();
        above->setTranslation(Matrix::translation(0.0, 0.0, 0.01).data());
    }
    root.setTranslation(Matrix::translation(0.0, 0.0, -5.0).data());
    camera.root = &root;
    selection.setPickScene(&root, nullptr);
    const std::vector<GLuint> expected = selectionModeWords(kCentreX, kCentreY);
    const std::vector<GLuint> got = geometryWords(root, kCentreX, kCentreY);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(namesOf(got), namesOf(expected));
    const Press bySelection = press(Selection::PickMethod::SelectionMode, kCentreX, kCentreY);
    const Press byGeometry = press(Selection::PickMethod::Geometry, kCentreX, kCentreY);
    EXPECT_EQ(byGeometry.chain, bySelection.chain);
    EXPECT_EQ(bySelection.chain.size(), 70u);
}

TEST_F(GeometryPickTest, HitAtGivesThePointItsDepthAndTheNormal) {
    TwoQuads scene;
    // The near quad turned 30 degrees about y, so that depth and normal
    // both vary.
    scene.nearHolder.setRotation(Matrix::turn(30.0, 0.0, 1.0, 0.0).data());
    camera.root = &scene.root;
    const Matrix view = Matrix::translation(0.0, 0.0, 0.0);
    selection.setPickScene(&scene.root, view.data());
    const int x = kCentreX + 5;
    const int y = kCentreY - 3;
    selection.setPickMethod(Selection::PickMethod::Geometry);
    const std::optional<Selection::Hit> geo = selection.hitAt(x, y, camera.getProjection());
    selection.setPickMethod(Selection::PickMethod::SelectionMode);
    const std::optional<Selection::Hit> sel = selection.hitAt(x, y, camera.getProjection());
    ASSERT_TRUE(geo && sel);
    EXPECT_EQ(geo->node, scene.nearHolder.getID());
    EXPECT_EQ(geo->chain, sel->chain);
    EXPECT_NEAR(geo->depth, sel->depth, 1e-6);
    EXPECT_TRUE(geo->hasNormal);
    EXPECT_FALSE(sel->hasNormal);
    // The nearest point of the region: on the turned quad, whose plane in
    // the root's frame passes through (0, 0, -5) with normal R(30) z.
    const double n[3] = {std::sin(scenepick::kPi / 6.0), 0.0, std::cos(scenepick::kPi / 6.0)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(geo->normal[i], n[i], 1e-6);
    }
    const double onPlane =
        geo->point[0] * n[0] + geo->point[1] * n[1] + (geo->point[2] + 5.0) * n[2];
    EXPECT_NEAR(onPlane, 0.0, 1e-5);
    // The root draws its children untransformed: its frame is the root's.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(geo->localPoint[i], geo->point[i]);
    }
    // Selection mode's point is the record's depth at the pointer, which
    // lies at the region's nearest point only along the view: on the same
    // depth, so on the same plane of constant window depth.
    EXPECT_NEAR(sel->depth, geo->depth, 1e-6);
    EXPECT_FALSE(selection.hitAt(-1000, -1000, camera.getProjection()));
}

// A geometry node that draws nothing of its own and declares a box, or not.
class Boxed : public Knot {
public:
    explicit Boxed(std::optional<scenepick::Box> box) : box(box) { setNodeType(SG_GEOMETRY); }
    std::optional<scenepick::Box> bounds() const override { return box; }

private:
    std::optional<scenepick::Box> box;
};

TEST_F(GeometryPickTest, ANodeThatGivesNoShapesIsPickedByItsBoxOrNever) {
    scenepick::SGRoot root;
    scenepick::SGTransform withBox, without;
    Boxed boxed(scenepick::Box{{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}});
    Boxed unknown(std::nullopt);
    root.addChild(&withBox);
    root.addChild(&without);
    withBox.addChild(&boxed);
    without.addChild(&unknown);
    withBox.setTranslation(Matrix::translation(-1.0, 0.0, -5.0).data());
    without.setTranslation(Matrix::translation(1.0, 0.0, -5.0).data());
    selection.setPickScene(&root, nullptr);
    selection.setPickMethod(Selection::PickMethod::Geometry);
    // Window x of the two centres: 5 units away, 1 unit off the axis.
    const double f = 1.0 / std::tan(20.0 * scenepick::kPi / 180.0);
    const double aspect = static_cast<double>(kWindowWidth) / kWindowHeight;
    const int offset = static_cast<int>(std::lround(f / aspect / 5.0 * kWindowWidth / 2.0));
    EXPECT_EQ(selection.pickAt(kCentreX - offset, kCentreY, camera.getProjection()),
              std::vector<int>{withBox.getID()});
    EXPECT_TRUE(selection.pickAt(kCentreX + offset, kCentreY, camera.getProjection()).empty());
}

TEST_F(GeometryPickTest, ANodeMovedAfterAPickIsPickedWhereItIsNow) {
    TwoQuads scene;
    selection.setPickScene(&scene.root, nullptr);
    selection.setPickMethod(Selection::PickMethod::Geometry);
    const auto under = [this] {
        const std::vector<int> chain = selection.pickAt(kCentreX, kCentreY, camera.getProjection());
        return chain.empty() ? -1 : chain.front();
    };
    EXPECT_EQ(under(), scene.nearHolder.getID());
    // Through a setter, then through a pointer handed out (a watched node).
    scene.nearHolder.setTranslation(Matrix::translation(3.0, 0.0, -5.0).data());
    EXPECT_EQ(under(), scene.farHolder.getID());
    scene.farHolder.getTranslation()[12] = -3.0;
    EXPECT_EQ(under(), -1);
}

TEST_F(GeometryPickTest, AShiftDragMovesAsUnderSelectionModeWithoutARedraw) {
    double moved[2][16];
    int redraws[2] = {0, 0};
    for (const Selection::PickMethod method :
         {Selection::PickMethod::SelectionMode, Selection::PickMethod::Geometry}) {
        TwoQuads scene;
        camera.root = &scene.root;
        camera.redraws = 0;
        selection.setPickScene(&scene.root, nullptr);
        selection.setPickMethod(method);
        scenepick::Manipulator manipulator{selection, camera,
                                           [](double *m) { Matrix::identity().store(m); }};
        manipulator.setRedisplay([] {});
        manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCentreX, kCentreY,
                                 scenepick::Manipulator::kShift);
        for (int i = 1; i <= 4; ++i) {
            manipulator.motion(kCentreX + 10 * i, kCentreY);
        }
        manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, kCentreX + 40, kCentreY,
                                 scenepick::Manipulator::kShift);
        const int at = method == Selection::PickMethod::Geometry ? 1 : 0;
        std::copy(scene.nearHolder.getTranslation(), scene.nearHolder.getTranslation() + 16,
                  moved[at]);
        redraws[at] = camera.redraws;
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0, camera.getProjection());
    }
    EXPECT_GT(redraws[0], 0);
    EXPECT_EQ(redraws[1], 0);
    // Forty pixels at five units from the eye.
    const double f = 1.0 / std::tan(20.0 * scenepick::kPi / 180.0);
    const double aspect = static_cast<double>(kWindowWidth) / kWindowHeight;
    EXPECT_NEAR(moved[1][12], 40.0 / (kWindowWidth / 2.0) * aspect / f * 5.0, 0.02);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(moved[1][i], moved[0][i], 1e-4) << i;
    }
}

TEST_F(GeometryPickTest, InstancesOfAMeshShareOneHierarchy) {
    scenepick::Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh.indices = {0, 1, 2};
    mesh.colour = {1, 1, 1};
    mesh.low = {0, 0, 0};
    mesh.high = {1, 1, 0};
    const scenepick::MeshNode a({&mesh});
    const scenepick::MeshNode b({&mesh});
    scenepick::PickShapes fromA, fromB;
    a.pickShapes(fromA);
    b.pickShapes(fromB);
    ASSERT_EQ(fromA.meshes.size(), 1u);
    ASSERT_EQ(fromB.meshes.size(), 1u);
    EXPECT_EQ(fromA.meshes[0], fromB.meshes[0]);
    EXPECT_EQ(fromA.meshes[0]->triangleCount(), 1u);
}

} // namespace
