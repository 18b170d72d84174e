// SPDX-License-Identifier: MIT
// The bench measures the walk against a flat loop that must make the very
// same OpenGL calls: what reaches the rasteriser (feedback mode) and the hit
// records come out the same from both, plain and outlined, on both layouts
// of the bench scene, and for a pick that meets only the holders it lists.
#include <string>
#include <vector>

#include "bench_scene.h"
#include "gl_fixture.h"
#include "pick_pass.h"

namespace {

using testing_gl::GLTest;
using testing_gl::kWindowHeight;
using testing_gl::kWindowWidth;

// Every vertex of every primitive, flattened: kind, count, then the values.
std::vector<float> flatten(const std::vector<testing_gl::Primitive> &prims) {
    std::vector<float> out;
    for (const auto &p : prims) {
        out.push_back(static_cast<float>(p.kind));
        out.push_back(static_cast<float>(p.vertices.size()));
        for (const auto &v : p.vertices) {
            out.insert(out.end(), {v.x, v.y, v.z, v.r, v.g, v.b, v.a});
        }
    }
    return out;
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(GLTest, TheWalkAndItsFlatFloorMakeTheSameCalls) {
    const struct {
        const char *name;
        bench::Layout layout;
    } layouts[] = {{"bands", bench::Layout::Bands}, {"quadtree", bench::Layout::Quadtree}};
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.name);
        bench::BenchScene scene(600, l.layout);
        const bench::FlatWalk flat(scene);
        for (const bool outlined : {false, true}) {
            SCOPED_TRACE(outlined ? "outlined" : "plain");
            const int s = outlined ? scene.root.getID() : -1;
            const auto walked = flatten(testing_gl::feedback([&] { scene.root.traversal(s); }));
            const auto floor = flatten(testing_gl::feedback([&] { flat.draw(true, outlined); }));
            ASSERT_GT(walked.size(), 600u * 4u);
            EXPECT_EQ(walked, floor);
        }
        Knot::setPickCulling(false);
        for (const int x : {kWindowWidth / 2, kWindowWidth / 5, 4 * kWindowWidth / 5}) {
            const auto walked = pick_pass::pickPass(x, kWindowHeight / 2, kIdentity, [&] {
                glLoadIdentity();
                scene.root.traversal(Knot::kNoSelection);
            });
            const auto floor = pick_pass::pickPass(x, kWindowHeight / 2, kIdentity, [&] {
                glLoadIdentity();
                flat.draw();
            });
            EXPECT_GT(walked.count, 0);
            EXPECT_EQ(walked.words, floor.words);
            // Only the holders it met, each under its chain: the same records.
            std::vector<int> met;
            std::size_t at = 0;
            for (GLint r = 0; r < walked.count; ++r) {
                const GLuint names = walked.words[at];
                met.push_back(static_cast<int>(walked.words[at + 2 + names]));
                at += 3 + names;
            }
            const bench::FlatWalk only(scene, met);
            const auto hitsOnly = pick_pass::pickPass(x, kWindowHeight / 2, kIdentity, [&] {
                glLoadIdentity();
                only.draw();
            });
            EXPECT_EQ(hitsOnly.words, walked.words);
        }
        Knot::setPickCulling(true);
    }
}

} // namespace
