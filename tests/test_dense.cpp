// SPDX-License-Identifier: MIT
// Picks on scenes dense enough that their hit records outgrow the 1024 words
// of a selection's first hit buffer: plates stacked under the pointer, plates
// held three names deep, 100,000 quads under a region as large as the
// window. The click selects what a pick with room to spare selects and the
// report lists every record; pickAt agrees; the buffer grows sixteenfold a
// pass, up to 2^24 words, and a camera that overflows any buffer ends as an
// overflow once that bound is reached.
#include <cstdint>
#include <string>
#include <vector>

#include "selection_fixture.h"
#include "selection_model.h"

using namespace testing_gl;

namespace {

// Window pixels to the normalised coordinates the fixture's identity
// projection draws in.
float ndcX(double px) {
    return static_cast<float>(px / (W / 2.0) - 1.0);
}
float ndcY(double py) {
    return static_cast<float>(py / (H / 2.0) - 1.0);
}

// Depths that differ from record to record, in (-0.9, 0.9), repeatable.
struct Depths {
    std::uint32_t seed = 0x9E3779B9u;
    float next() {
        seed = seed * 1664525u + 1013904223u;
        return -0.9f + 1.8f * static_cast<float>(seed >> 8) / 16777216.0f;
    }
};

// Words the records of t take: three a record and one a name.
std::size_t wordsOf(const expected::Truth &t) {
    std::size_t words = 0;
    for (const Hit &h : t.records) {
        words += 3 + h.names.size();
    }
    return words;
}

class DenseTest : public SelectionTest {
public:
    // The records a pick at (x, y) meets, in a buffer with room to spare.
    expected::Truth truth(int x, int y, double dx, double dy, std::size_t words = 1u << 22) {
        const int redraws = camera.redraws;
        expected::Truth t =
            expected::truthPick(camera, x, y, dx, dy, camera.getProjection(), words);
        camera.redraws = redraws;
        EXPECT_NO_GL_ERROR();
        return t;
    }

    // n plates over the window's centre, each held by its own node, at
    // depths in no order.
    void stackedPlates(int n) {
        Depths depths;
        for (int i = 0; i < n; ++i) {
            add<expected::Quad>(add<Knot>(root), 0.4f, 0.0f, 0.0f, depths.next());
        }
    }

    // n plates over the centre whose holders are three names deep: every
    // record carries three names.
    void deepPlates(int n) {
        Depths depths;
        for (int i = 0; i < n; ++i) {
            Knot *inner = namedChild(namedChild(add<Knot>(root)));
            add<expected::Quad>(inner, 0.4f, 0.0f, 0.0f, depths.next());
        }
    }

    // n pixel-wide quads in rows of 400 over the window, a hundred quads to
    // a holder.
    void quadGrid(int n) {
        constexpr int kColumns = 400;
        const int rows = (n + kColumns - 1) / kColumns;
        Depths depths;
        Knot *h = nullptr;
        for (int i = 0; i < n; ++i) {
            if (i % 100 == 0) {
                h = add<Knot>(root);
            }
            const double px = (i % kColumns + 0.5) * W / kColumns;
            const double py = (i / kColumns + 0.5) * H / rows;
            add<expected::Quad>(h, 2.0f / W, ndcX(px), ndcY(py), depths.next());
        }
    }
};

TEST_F(DenseTest, OverflowingPickSelectsWhatARoomyPickSelectsAndReportsEveryRecord) {
    const struct {
        const char *name;
        void (DenseTest::*build)(int);
        int count;
        double region;   // Pick region edge, pixels; the window for 0.
        int passes;      // Drawings of the first pick: 1024 words, then x16.
        int passesAgain; // Of the next pick on the same scene.
    } cases[] = {
        // 1,600 words: drawn again with 16,384, which the next pick keeps.
        {"400 stacked plates", &DenseTest::stackedPlates, 400, 20, 2, 1},
        // 1,200 words.
        {"200 plates three names deep", &DenseTest::deepPlates, 200, 20, 2, 1},
        // 400,000 words: 1,024, 16,384 and 262,144 overflow; 4,194,304 is
        // more than a pick keeps, so the next one grows it again.
        {"100,000 quads under a window-wide region", &DenseTest::quadGrid, 100000, 0, 4, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        (this->*c.build)(c.count);
        const double dx = c.region > 0 ? c.region : W;
        const double dy = c.region > 0 ? c.region : H;
        sel->setSelectRegion(dx, dy);

        ASSERT_EQ(truth(W / 2, H / 2, dx, dy, expected::kHitWords).hits, -1)
            << "the scene fits the first buffer";
        const expected::Truth t = truth(W / 2, H / 2, dx, dy);
        ASSERT_GT(t.hits, 0);
        const Hit *chosen = nullptr;
        const std::string expected = console::pickHeader(W / 2, H / 2) + console::hitCount(t.hits) +
                                     expected::recordsReport(t, chosen);
        ASSERT_NE(chosen, nullptr);
        const std::vector<int> chain(chosen->names.rbegin(), chosen->names.rend());
        const std::string report = expected + console::selectedLine(chain.front());
        SCOPED_TRACE(std::to_string(t.hits) + " records, " + std::to_string(wordsOf(t)) + " words");

        camera.redraws = 0;
        const long before = redisplayCount();
        EXPECT_TRUE(click() == report) << "the report differs from the records";
        EXPECT_EQ(camera.redraws, c.passes);
        EXPECT_EQ(redisplayCount() - before, 1);
        EXPECT_EQ(sel->getSelectedObject(), chain.front());
        EXPECT_EQ(sel->getChain(), chain);
        expectMatrix(read(camera.getProjection()), identity(), "projection after the pick");

        // The same pick, quiet, while the node is selected.
        camera.redraws = 0;
        {
            CoutCapture quiet;
            EXPECT_EQ(sel->pickAt(W / 2, H / 2, camera.getProjection()), chain);
            EXPECT_EQ(quiet.text(), "");
        }
        EXPECT_EQ(camera.redraws, c.passesAgain);

        release();
        camera.redraws = 0;
        EXPECT_TRUE(click() == report) << "the next pick's report differs";
        EXPECT_EQ(camera.redraws, c.passesAgain);
        EXPECT_EQ(sel->getChain(), chain);
    }
}

// A camera that leaves selection mode and enters it again over a buffer of
// one word of its own: whatever the pick's buffer holds, the count is -1.
TEST_F(DenseTest, PickThatOverflowsEveryBufferEndsAsAnOverflowAfterFivePasses) {
    Knot *h = holder(root);
    GLuint tiny[1] = {0};
    camera.before = [&tiny] {
        glRenderMode(GL_RENDER);
        glSelectBuffer(1, tiny);
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(7);
        drawRect(kCentre, -0.5);
        glPopName();
    };
    for (int pick = 0; pick < 2; ++pick) {
        SCOPED_TRACE(pick == 0 ? "first pick" : "second pick");
        camera.redraws = 0;
        const long before = redisplayCount();
        EXPECT_EQ(click(), console::pickHeader(W / 2, H / 2) + console::hitCount(-1));
        // 1,024 words, then 16,384, 262,144, 4,194,304 and 16,777,216.
        EXPECT_EQ(camera.redraws, 5);
        EXPECT_EQ(redisplayCount() - before, 1);
        EXPECT_EQ(sel->getSelectedObject(), -1);
        EXPECT_EQ(glInt(GL_RENDER_MODE), GL_RENDER);
        expectMatrix(read(camera.getProjection()), identity(), "projection after the pick");
    }
    camera.redraws = 0;
    EXPECT_TRUE(sel->pickAt(W / 2, H / 2, camera.getProjection()).empty());
    EXPECT_EQ(camera.redraws, 5);

    // Once the camera behaves, the same selection picks in one pass.
    camera.before = nullptr;
    camera.redraws = 0;
    click();
    EXPECT_EQ(camera.redraws, 1);
    EXPECT_EQ(sel->getSelectedObject(), h->getID());
}

} // namespace
