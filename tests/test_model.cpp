// SPDX-License-Identifier: MIT
// Random event streams played into a real Selection over a real scene and
// checked, event by event, against the reference model in selection_model.h.
// SCENEPICK_SEED=n replays the one stream of seed n (and SCENEPICK_EVENTS=k
// sets its length); a failure names its seed and event index.
#include <cstdlib>

#include "gl_fixture.h"
#include "selection_model.h"

using namespace testing_gl;

namespace {

class ModelTest : public GLTest {};

struct Stream {
    unsigned seed;
    double dx, dy; // pick region the host sets
};

// Plays one stream; stops at the first event that differs from the model.
void play(const Stream &s, long events) {
    expected::Driver driver(&redisplayCount, s.dx, s.dy);
    std::mt19937 rng(s.seed);
    for (long i = 0; i < events; ++i) {
        const expected::Event e = expected::randomEvent(rng);
        const std::string why = driver.step(e);
        if (!why.empty()) {
            ADD_FAILURE() << "seed " << s.seed << " event " << i << " (" << e.describe()
                          << "): " << why << "\nreplay with SCENEPICK_SEED=" << s.seed
                          << " SCENEPICK_EVENTS=" << i + 1;
            return;
        }
    }
}

long envLong(const char *name, long fallback) {
    const char *v = std::getenv(name);
    return v != nullptr ? std::strtol(v, nullptr, 10) : fallback;
}

TEST_F(ModelTest, RandomStreamsMatchTheModel) {
    constexpr long kEventsPerStream = 4000;
    if (const char *seed = std::getenv("SCENEPICK_SEED")) {
        play({static_cast<unsigned>(std::strtoul(seed, nullptr, 10)), 20.0, 20.0},
             envLong("SCENEPICK_EVENTS", kEventsPerStream));
        return;
    }
    // 25 streams of 4,000 events, each with one of the pick regions in turn.
    for (unsigned seed = 1; seed <= 25; ++seed) {
        const double *r = expected::kPickRegions[seed % expected::kPickRegionCount];
        SCOPED_TRACE(seed);
        play({seed, r[0], r[1]}, kEventsPerStream);
    }
}

// Streams that never selected anything would match the model vacuously: they
// must pick, select, climb chains and transform often.
TEST_F(ModelTest, StreamsReachEveryState) {
    expected::Driver driver(&redisplayCount, 20.0, 20.0);
    std::mt19937 rng(7);
    long picks = 0, selections = 0, steps = 0, transforms = 0;
    for (long i = 0; i < 4000; ++i) {
        const expected::Event e = expected::randomEvent(rng);
        const bool pickStarts = e.kind == expected::Event::Mouse && e.a == GLUT_LEFT_BUTTON &&
                                e.b == GLUT_DOWN && driver.model.selected == Knot::kNoSelection;
        const int before = driver.model.selected;
        ASSERT_EQ(driver.step(e), "") << "event " << i;
        picks += pickStarts;
        selections += pickStarts && driver.model.selected != Knot::kNoSelection;
        steps += !pickStarts && before != Knot::kNoSelection && driver.model.selected != before &&
                 driver.model.selected != Knot::kNoSelection;
        transforms += e.kind == expected::Event::Special && before != Knot::kNoSelection;
    }
    EXPECT_GT(picks, 100);
    EXPECT_GT(selections, 20);
    EXPECT_GT(steps, 20);
    EXPECT_GT(transforms, 100);
}

// The host destroys the selected node (with its whole scene, so that nothing
// walks it) and builds another: every later key and click is harmless, and
// the dead selection is released by the next event.
TEST_F(ModelTest, DestroyedSelectedNodeLeavesLaterEventsHarmless) {
    expected::ModelCamera camera;
    Camera::setCurrentWindow(&camera);
    expected::takeView(camera);
    Selection selection;
    CoutCapture capture;

    // T4 sits at (1, -0.3): window (300, 120), GLUT y 180.
    auto scene = std::make_unique<expected::Scene>();
    camera.root = scene->root;
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 180, camera.getProjection());
    const int dead = selection.getSelectedObject();
    ASSERT_NE(dead, -1) << capture.text();

    scene = std::make_unique<expected::Scene>();
    camera.root = scene->root;
    ASSERT_EQ(Knot::getNode(dead), nullptr);
    const auto matrices = [&] {
        std::vector<double> all;
        for (const auto &n : scene->nodes) {
            for (double *m : {n->getTranslation(), n->getRotation(), n->getScale()}) {
                all.insert(all.end(), m, m + 16);
            }
        }
        return all;
    };
    const std::vector<double> untouched = matrices();

    const long posted = redisplayCount();
    for (unsigned char mode : {'t', 'r', 'h'}) {
        selection.keyPressed(mode, 0, 0);
        for (unsigned char k : {'+', '-'}) {
            selection.keyPressed(k, 0, 0);
            EXPECT_NO_GL_ERROR();
        }
        for (int k = GLUT_KEY_LEFT; k <= GLUT_KEY_PAGE_DOWN; ++k) {
            selection.specialPressed(k, 0, 0);
            EXPECT_NO_GL_ERROR();
        }
    }
    EXPECT_EQ(redisplayCount(), posted) << "a transformation of a dead node asked to redraw";
    EXPECT_EQ(matrices(), untouched);

    // The first of those events released the dead selection, silently: space
    // finds nothing to step, and a left click picks again (here on empty
    // background) instead of printing the dead identity.
    capture.clear();
    selection.keyPressed(' ', 0, 0);
    EXPECT_EQ(capture.text(), "");
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0, camera.getProjection());
    EXPECT_NO_GL_ERROR();
    EXPECT_NE(capture.text().find("SELECTION D'UN OBJET"), std::string::npos) << capture.text();
    EXPECT_EQ(capture.text().find(std::to_string(dead)), std::string::npos) << capture.text();
    EXPECT_EQ(selection.getSelectedObject(), -1);
    EXPECT_EQ(matrices(), untouched);

    // The next click on a node picks it in the new scene.
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 180, camera.getProjection());
    EXPECT_NO_GL_ERROR();
    EXPECT_NE(selection.getSelectedObject(), -1);
    EXPECT_NE(Knot::getNode(selection.getSelectedObject()), nullptr);
    Camera::setCurrentWindow(nullptr);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace
