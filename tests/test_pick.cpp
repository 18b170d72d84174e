// SPDX-License-Identifier: MIT
// Picking through Selection's public handlers on real scenes under Mesa: the
// report and the record it chooses, the chain a pick leaves and its steps,
// the pick projection, the region and the first hit buffer, the name
// operations the walk marks geometry with, and what a careless host or user
// sends: clicks at the ends of the int range, no projection, regions that
// are no size, a projection stack already full.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "selection_fixture.h"

using namespace testing_gl;

// A copy would carry its source's hit buffer without owning it.
static_assert(!std::is_copy_constructible_v<Selection> && !std::is_copy_assignable_v<Selection>);

namespace {

TEST_F(GLTest, FreshSelectionSelectsNothingAndLeavesOpenGLAlone) {
    glMatrixMode(GL_PROJECTION);
    const long redisplays = redisplayCount();
    CoutCapture console;
    {
        Selection selection;
        EXPECT_EQ(selection.getSelectedObject(), -1);
        EXPECT_EQ(glInt(GL_MATRIX_MODE), GL_PROJECTION);
        EXPECT_EQ(glInt(GL_RENDER_MODE), GL_RENDER);
        EXPECT_EQ(glInt(GL_PROJECTION_STACK_DEPTH), 1);
    }
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(redisplayCount(), redisplays);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(GLTest, NameOperationsPushOneNameWhenSelectingAndNothingWhenRendering) {
    for (int id : {0, 42, INT_MAX}) {
        SCOPED_TRACE(id);
        const auto hits = selectHits([&] {
            Selection::newObject(id);
            EXPECT_EQ(glInt(GL_NAME_STACK_DEPTH), 1);
            glBegin(GL_POINTS);
            glVertex3d(0, 0, 0);
            glEnd();
            Selection::endObject();
            EXPECT_EQ(glInt(GL_NAME_STACK_DEPTH), 0);
        });
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].names, std::vector<GLuint>{static_cast<GLuint>(id)});
    }

    // In render mode the same calls leave the picture and the name stack as
    // they were; a pop with nothing pushed is no error either.
    auto render = [](bool named) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1.0f, 0.5f, 0.25f);
        if (named) {
            Selection::endObject();
            Selection::newObject(5);
            EXPECT_EQ(glInt(GL_NAME_STACK_DEPTH), 0);
        }
        glRectd(-5, -5, 5, 5);
        if (named) {
            Selection::endObject();
        }
        glFinish();
        std::vector<unsigned char> pixels(4u * kWindowWidth * kWindowHeight);
        glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const auto plain = render(false);
    const auto named = render(true);
    EXPECT_NE(std::count(plain.begin(), plain.end(), 0), static_cast<long>(plain.size()))
        << "nothing was drawn to compare";
    EXPECT_TRUE(plain == named) << "the name operations changed what was drawn";
}

TEST_F(SelectionTest, HitReportsEveryLineAndSelectsTheInnermostName) {
    Knot *outer = add<Knot>(root);
    Knot *inner = namedChild(outer);
    add<Patch>(inner, kCentre, -0.5); // window depth 0.25: depth word 2^30
    const long before = redisplayCount();

    const std::string out = click(212, 140);

    EXPECT_EQ(out, console::pickHeader(212, 140) + console::hitCount(1) +
                       console::recordLines(0, "0.5", names({outer, inner})) +
                       console::selectedLine(inner->getID()));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11);
    EXPECT_EQ(sel->getSelectedObject(), inner->getID());
    EXPECT_EQ(redisplayCount() - before, 1);
    EXPECT_EQ(camera.redraws, 1);
    // The chain holds the outer name after the inner one; the pointer is ignored.
    EXPECT_EQ(click(1, 1), console::selectedLine(outer->getID()));
    EXPECT_EQ(camera.redraws, 1);
}

TEST_F(SelectionTest, MissReportsHeaderAndZeroAndTheNextClickPicksAgain) {
    holder(root);
    const long before = redisplayCount();

    EXPECT_EQ(click(20, 20), console::pickHeader(20, 20) + console::hitCount(0));
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(redisplayCount() - before, 1);

    EXPECT_EQ(click(5, 290), console::pickHeader(5, 290) + console::hitCount(0));
    EXPECT_EQ(camera.redraws, 2);
}

TEST_F(SelectionTest, NoCurrentCameraEndsAsAPickWithoutHits) {
    holder(root);
    Camera::setCurrentWindow(nullptr);
    const long before = redisplayCount();

    EXPECT_EQ(click(), console::pickHeader(W / 2, H / 2) + console::hitCount(0));
    EXPECT_EQ(camera.redraws, 0);
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(redisplayCount() - before, 1);
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(mode, GL_RENDER);
}

TEST_F(SelectionTest, NearestNamedRecordIsChosen) {
    struct Record {
        bool named;
        double z; // normalised device depth; the report prints z + 1
    };
    const struct {
        const char *name;
        std::vector<Record> records;
        int chosen; // index into records, -1 for none
    } cases[] = {
        {"0.2 0.5 0.3 picks the first", {{true, -0.8}, {true, -0.5}, {true, -0.7}}, 0},
        {"0.5 0.2 0.3 picks the middle", {{true, -0.5}, {true, -0.8}, {true, -0.7}}, 1},
        {"0.5 0.3 0.2 picks the last", {{true, -0.5}, {true, -0.7}, {true, -0.8}}, 2},
        {"equal depths keep the earlier", {{true, -0.5}, {true, -0.7}, {true, -0.7}}, 1},
        {"nameless nearer is reported, not chosen", {{false, -0.8}, {true, -0.5}}, 1},
        {"nameless between named", {{true, -0.5}, {false, -0.9}, {true, -0.7}}, 2},
        {"a nameless record alone selects nothing", {{false, -0.7}}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        std::vector<Knot *> names;
        for (const Record &r : c.records) {
            // A plain node drawing under the root pushes no name.
            names.push_back(r.named ? holder(root, kCentre, r.z)
                                    : add<Patch>(root, kCentre, r.z, SG_NODE));
        }
        const std::vector<Hit> hits = selectHits([&] { root->traversal(Knot::kNoSelection); });
        ASSERT_EQ(hits.size(), c.records.size());

        std::string expected =
            console::pickHeader(W / 2, H / 2) + console::hitCount(static_cast<long>(hits.size()));
        for (std::size_t i = 0; i < hits.size(); ++i) {
            std::vector<GLuint> recordNames;
            if (c.records[i].named) {
                recordNames.push_back(static_cast<GLuint>(names[i]->getID()));
            }
            ASSERT_EQ(hits[i].names, recordNames);
            expected += console::recordLines(i, console::depthText(hits[i].minDepth), recordNames);
        }
        const int want = c.chosen < 0 ? -1 : names[static_cast<std::size_t>(c.chosen)]->getID();
        if (want != -1) {
            expected += console::selectedLine(want);
        }
        EXPECT_EQ(click(), expected);
        EXPECT_EQ(sel->getSelectedObject(), want);
    }
}

TEST_F(SelectionTest, ThreeNamesPrintOutermostFirstAndClimbInnermostFirst) {
    Knot *a = add<Knot>(root);
    Knot *b = namedChild(a);
    Knot *c = namedChild(b);
    add<Patch>(c, kCentre, -0.5);

    const std::string out = click();
    EXPECT_NE(out.find(console::recordLines(0, "0.5", names({a, b, c})) +
                       console::selectedLine(c->getID())),
              std::string::npos)
        << out;
    EXPECT_EQ(sel->getSelectedObject(), c->getID());

    // Positions 1, 2, 0, 1: left clicks anywhere and spaces share one step.
    const struct {
        bool space;
        Knot *expected;
    } steps[] = {{false, b}, {true, a}, {false, c}, {true, b}, {true, a}, {true, c}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.expected->getID());
        const long before = redisplayCount();
        EXPECT_EQ(s.space ? key(' ') : click(3, 297), console::selectedLine(s.expected->getID()));
        EXPECT_EQ(sel->getSelectedObject(), s.expected->getID());
        EXPECT_EQ(redisplayCount() - before, 1);
    }
    EXPECT_EQ(camera.redraws, 1);
}

TEST_F(SelectionTest, ChainOfOneSelectsItsNodeAgainEachStep) {
    Knot *h = holder(root);
    click();
    for (bool space : {false, true, false, true}) {
        const long before = redisplayCount();
        EXPECT_EQ(space ? key(' ') : click(), console::selectedLine(h->getID()));
        EXPECT_EQ(sel->getSelectedObject(), h->getID());
        EXPECT_EQ(redisplayCount() - before, 1);
    }
    EXPECT_EQ(camera.redraws, 1);
}

TEST_F(SelectionTest, ReleaseKeepsTheChainForSpaceAfterAMiss) {
    Knot *a = add<Knot>(root);
    Knot *b = namedChild(a);
    Knot *c = namedChild(b);
    add<Patch>(c, kCentre, -0.5);
    click();                                                // c, position 0
    EXPECT_EQ(key(' '), console::selectedLine(b->getID())); // position 1

    long before = redisplayCount();
    EXPECT_EQ(release(), console::kDeselected);
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(redisplayCount() - before, 1);
    EXPECT_EQ(release(), ""); // nothing selected any more
    EXPECT_EQ(key(' '), "");  // released: space needs an active selection

    EXPECT_EQ(click(10, 10), console::pickHeader(10, 10) + console::hitCount(0));
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(release(), "");                               // a missed pick has nothing to release
    EXPECT_EQ(key(' '), console::selectedLine(a->getID())); // position 2 of the old chain

    release();
    EXPECT_EQ(click().substr(0, console::pickHeader(W / 2, H / 2).size()),
              console::pickHeader(W / 2, H / 2));
    EXPECT_EQ(sel->getSelectedObject(), c->getID());
    EXPECT_EQ(key(' '), console::selectedLine(b->getID())); // a new pick starts at position 0
}

TEST_F(SelectionTest, PickProjectionDuringRedrawAndCallerStateAfter) {
    // A perspective in full double precision, with a skew, so that a copy
    // through OpenGL's single-precision stack would show.
    const double fov = 0.9, aspect = double(W) / H, zn = 0.3, zf = 40.0;
    const double g = 1.0 / std::tan(fov / 2);
    Matrix host(16, 0.0);
    host[0] = g / aspect, host[4] = 0.1234567890123, host[5] = g;
    host[10] = (zf + zn) / (zn - zf), host[11] = -1.0, host[14] = 2 * zf * zn / (zn - zf);

    const struct { int x, y; } clicks[] = {{212, 140}, {0, 0}, {399, 299}, {37, 250}};
    for (const auto &at : clicks) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        freshSelection();
        std::copy(host.begin(), host.end(), camera.getProjection());
        // The host's own projection is current, one level down its stack.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(host.data());
        glPushMatrix();
        Matrix current(16);
        glGetDoublev(GL_PROJECTION_MATRIX, current.data());

        Matrix pick(16);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glPushMatrix();
        glLoadIdentity();
        gluPickMatrix(at.x, H - at.y, 20.0, 20.0, viewport);
        glMultMatrixd(host.data());
        glGetDoublev(GL_PROJECTION_MATRIX, pick.data());
        glPopMatrix();

        const long before = redisplayCount();
        click(at.x, at.y);

        expectMatrix(read(camera.seenCurrent), pick, "current projection in redraw");
        expectMatrix(read(camera.seenStorage), pick, "caller's storage in redraw");
        EXPECT_EQ(std::memcmp(camera.getProjection(), host.data(), sizeof(double) * 16), 0);
        expectMatrix(read(camera.getProjection()), host, "caller's storage after");
        Matrix after(16);
        glGetDoublev(GL_PROJECTION_MATRIX, after.data());
        expectMatrix(after, current, "current projection after");
        GLint value = 0;
        glGetIntegerv(GL_RENDER_MODE, &value);
        EXPECT_EQ(value, GL_RENDER);
        glGetIntegerv(GL_MATRIX_MODE, &value);
        EXPECT_EQ(value, GL_MODELVIEW);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(redisplayCount() - before, 1);

        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
}

TEST_F(SelectionTest, RegionSizeDecidesWhatAClickNearAnEdgeHits) {
    const Rect topRow{100, 299.2, 300, 300};   // inside a 2 px region at the top edge
    const Rect belowTop{100, 297, 300, 298.8}; // only reached by one centred a pixel lower
    const struct {
        const char *name;
        double dx, dy; // 0: keep the default
        Rect rect;
        int x, y; // GLUT position
        bool hits;
    } cases[] = {
        {"5x5, 8 px left of the edge", 5, 5, kCentre, 92, 150, false},
        {"40x40, 8 px left of the edge", 40, 40, kCentre, 92, 150, true},
        {"default, 8 px left", 0, 0, kCentre, 92, 150, true},
        {"default, 12 px left", 0, 0, kCentre, 88, 150, false},
        {"5 wide 40 high, 8 px left", 5, 40, kCentre, 92, 150, false},
        {"5 wide 40 high, 8 px above", 5, 40, kCentre, 200, 67, true},
        {"40 wide 5 high, 8 px left", 40, 5, kCentre, 92, 150, true},
        {"40 wide 5 high, 8 px above", 40, 5, kCentre, 200, 67, false},
        {"y 0 centres on the top edge", 2, 2, topRow, 200, 0, true},
        {"y 0 does not reach a pixel lower", 2, 2, belowTop, 200, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        Knot *h = holder(root, c.rect);
        if (c.dx != 0) {
            CoutCapture quiet;
            const long before = redisplayCount();
            sel->setSelectRegion(c.dx, c.dy);
            EXPECT_EQ(quiet.text(), "");
            EXPECT_EQ(redisplayCount(), before);
        }
        click(c.x, c.y);
        EXPECT_EQ(sel->getSelectedObject(), c.hits ? h->getID() : -1);
    }
}

// 257 records overflowed the 1024-word buffer: the pick reported -1 and
// selected nothing.
TEST_F(SelectionTest, FirstHitBufferHolds1024WordsAndAPickThatOverflowsItDrawsAgain) {
    // Records of one name take four words: 256 fill the buffer, 257 and 400
    // overflow it and are drawn once more into one sixteen times larger.
    const struct {
        int records;
        int passes;
    } cases[] = {{256, 1}, {257, 2}, {400, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.records);
        newScene();
        freshSelection();
        Knot *last = nullptr;
        for (int i = 0; i < c.records; ++i) {
            last = holder(root, kCentre, i + 1 == c.records ? -0.9 : -0.5);
        }
        camera.redraws = 0;
        const long before = redisplayCount();
        const std::string out = click();
        EXPECT_EQ(redisplayCount() - before, 1);
        EXPECT_EQ(camera.redraws, c.passes);
        EXPECT_NE(out.find(console::hitCount(c.records)), std::string::npos);
        EXPECT_NE(out.find(console::recordStart(c.records - 1)), std::string::npos);
        EXPECT_EQ(out.find(console::recordStart(c.records)), std::string::npos);
        EXPECT_EQ(out.substr(out.size() - console::selectedLine(last->getID()).size()),
                  console::selectedLine(last->getID()));
        EXPECT_EQ(sel->getSelectedObject(), last->getID());
    }
}

TEST_F(SelectionTest, PicksThatSelectNothingKeepTheEarlierChain) {
    const struct {
        const char *name;
        std::function<void(Knot *)> build;
        long hits;
    } cases[] = {
        // A camera that draws its own hits into a buffer of one word:
        // every buffer the pick tries overflows.
        {"overflow of every buffer",
         [&](Knot *r) {
             holder(r);
             camera.before = [] {
                 static GLuint tiny[1];
                 glRenderMode(GL_RENDER);
                 glSelectBuffer(1, tiny);
                 glRenderMode(GL_SELECT);
                 glInitNames();
                 glPushName(7);
                 drawRect(kCentre, -0.5);
                 glPopName();
             };
         },
         -1},
        {"only a nameless record", [&](Knot *r) { add<Patch>(r, kCentre, -0.5, SG_NODE); }, 1},
        {"nothing hit", [](Knot *) {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        Knot *a = add<Knot>(root);
        Knot *b = namedChild(a);
        add<Patch>(b, kCentre, -0.5);
        click(); // b, position 0
        release();

        newScene();
        c.build(root);
        const std::string out = click();
        camera.before = nullptr;
        EXPECT_EQ(out.substr(0, console::pickHeader(W / 2, H / 2).size() +
                                    console::hitCount(c.hits).size()),
                  console::pickHeader(W / 2, H / 2) + console::hitCount(c.hits));
        EXPECT_EQ(out.find(console::kSelectedLead), std::string::npos) << out;
        if (c.hits == -1) {
            EXPECT_EQ(out, console::pickHeader(W / 2, H / 2) + console::hitCount(-1));
        }
        EXPECT_EQ(sel->getSelectedObject(), -1);
        EXPECT_EQ(key(' '), console::selectedLine(a->getID()));
        EXPECT_EQ(key(' '), console::selectedLine(b->getID()));
    }
}

// OpenGL returns the count it kept for the buffer it was given last, so a
// camera that swaps the hit buffer during its redraw hands the pick a count
// that runs past the records really left in the pick's own buffer, whose
// last one an overflow cut short.
TEST_F(SelectionTest, RecordsAreReadOnlyWithinTheBuffer) {
    // 254 records of one name fill 1016 words; each tail ends the buffer
    // differently after one more whole record.
    const struct {
        const char *name;
        std::vector<int> tail; // name counts of the records after them
    } cases[] = {
        {"count word claims more names than remain", {1, 5}}, // 1020: 3 header words, 1 name
        {"header cut after its depth words", {3, 1}},         // 1022: 2 header words
        {"count word is the last word", {4, 2}},              // 1023: the count alone
    };
    const std::size_t complete = 255;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> counts(254, 1);
        counts.insert(counts.end(), c.tail.begin(), c.tail.end());

        newScene();
        freshSelection();
        std::vector<GLuint> other(1 << 16);
        GLint kept = 0;
        camera.root = nullptr;
        camera.before = [&] {
            GLuint name = 5000;
            for (std::size_t r = 0; r < counts.size(); ++r) {
                for (int k = 0; k < counts[r]; ++k) {
                    glPushName(name++);
                }
                drawRect(kCentre, r == 7 ? -0.9 : -0.5);
                for (int k = 0; k < counts[r]; ++k) {
                    glPopName();
                }
            }
            kept = glRenderMode(GL_RENDER);
            glSelectBuffer(static_cast<GLsizei>(other.size()), other.data());
            glRenderMode(GL_SELECT);
            glInitNames();
            for (GLuint r = 0; r < 400; ++r) {
                glPushName(r);
                drawRect(kCentre, -0.5);
                glPopName();
            }
        };
        const std::string out = click();
        camera.before = nullptr;
        EXPECT_EQ(kept, -1) << "the pick's own buffer did not overflow";

        EXPECT_NE(out.find(console::hitCount(400)), std::string::npos);
        EXPECT_NE(out.find(console::recordStart(complete - 1)), std::string::npos);
        EXPECT_EQ(out.find(console::recordStart(complete)), std::string::npos);
        // Record 7 is the nearest; its one name is 5007.
        EXPECT_EQ(out.substr(out.size() - console::selectedLine(5007).size()),
                  console::selectedLine(5007));
        EXPECT_EQ(sel->getSelectedObject(), 5007);
    }
}

// A click at y = -2147483647 overflowed int in height - y (UBSan reported it).
TEST_F(SelectionTest, ClicksAtTheEndsOfTheIntRangePickNothing) {
    Knot *h = holder(root);
    const struct {
        const char *name;
        int x, y;
    } cases[] = {
        {"y one above the lowest int", 0, -INT_MAX}, {"y the lowest int", 0, INT_MIN},
        {"y the highest int", W / 2, INT_MAX},       {"x the lowest int", INT_MIN, H / 2},
        {"both at the ends", INT_MAX, INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const long before = redisplayCount();
        EXPECT_EQ(click(c.x, c.y), console::pickHeader(c.x, c.y) + console::hitCount(0));
        EXPECT_EQ(sel->getSelectedObject(), -1);
        EXPECT_EQ(redisplayCount(), before + 1);
    }
    click();
    EXPECT_EQ(sel->getSelectedObject(), h->getID());
}

// A left press with a null projection dereferenced it and crashed.
TEST_F(SelectionTest, PressWithoutAProjectionDoesNothing) {
    Knot *h = holder(root);
    const struct {
        const char *name;
        bool missFirst; // a pick has missed before the press
    } cases[] = {{"nothing selected", false}, {"after a missed pick", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSelection();
        if (c.missFirst) {
            click(10, 10);
        }
        camera.redraws = 0;
        const long before = redisplayCount();
        {
            CoutCapture out;
            sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, W / 2, H / 2, nullptr);
            EXPECT_NO_GL_ERROR();
            EXPECT_EQ(out.text(), "");
        }
        EXPECT_EQ(redisplayCount(), before);
        EXPECT_EQ(camera.redraws, 0);
        EXPECT_EQ(sel->getSelectedObject(), -1);
        click();
        EXPECT_EQ(sel->getSelectedObject(), h->getID()) << "the next press picks as ever";
    }
    // With a node selected the press steps the chain, which needs no matrix.
    CoutCapture out;
    sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0, nullptr);
    EXPECT_EQ(out.text(), console::selectedLine(h->getID()));
}

// A region of zero or less made gluPickMatrix pick the whole view; NaN or
// 1e-308 made every later pick miss.
TEST_F(SelectionTest, RefusedPickRegionsKeepThePreviousOne) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Knot *h = holder(root);
    const struct {
        const char *name;
        double dx, dy;
    } cases[] = {
        {"zero", 0, 0},
        {"negative", -5, -5},
        {"zero width", 0, 20},
        {"negative height", 20, -1},
        {"NaN width", kNaN, 20},
        {"NaN height", 20, kNaN},
        {"infinite", kInf, 20},
        {"minus infinite", 20, -kInf},
        {"1e-308", 1e-308, 1e-308},
        {"below a thousandth of a pixel", 1e-4, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSelection();
        // 4 by 4: a click 5 pixels left of the quad misses it, one a pixel
        // inside hits it.
        sel->setSelectRegion(4.0, 4.0);
        {
            CoutCapture quiet;
            const long before = redisplayCount();
            sel->setSelectRegion(c.dx, c.dy);
            EXPECT_EQ(quiet.text(), "");
            EXPECT_EQ(redisplayCount(), before);
        }
        click(95, H / 2);
        EXPECT_EQ(sel->getSelectedObject(), -1) << "the region grew";
        click(10, 10);
        EXPECT_EQ(sel->getSelectedObject(), -1) << "empty background was picked";
        click(101, H / 2);
        EXPECT_EQ(sel->getSelectedObject(), h->getID()) << "the region broke picking";
    }
    // The finest size taken still picks what lies under the pointer alone.
    freshSelection();
    sel->setSelectRegion(1e-3, 1e-3);
    click(101, H / 2);
    EXPECT_EQ(sel->getSelectedObject(), h->getID());
    release();
    click(99, H / 2);
    EXPECT_EQ(sel->getSelectedObject(), -1);
}

// With the projection stack full (32 of 32) the pick's push failed:
// GL_STACK_OVERFLOW stayed pending and the pop took one of the host's
// matrices.
TEST_F(SelectionTest, PickLeavesAFullProjectionStackAndPendingErrorsAsFound) {
    Knot *h = holder(root);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_PROJECTION_STACK_DEPTH, &limit);
    const struct {
        const char *name;
        GLint depth; // the host's projection stack depth
        bool pendingError;
    } cases[] = {
        {"one level", 1, false},
        {"one short of full", limit - 1, false},
        {"full", limit, false},
        {"full with an error pending", limit, true},
        {"one level with an error pending", 1, true},
    };
    // The host's projection, a mirror in z, still shows the quad in place.
    double *projection = camera.getProjection();
    projection[10] = -1.0;
    const Matrix hosts = read(projection);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSelection();
        fillStack(kProjectionStack, c.depth, projection);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (c.pendingError) {
            leaveErrorPending();
        }

        {
            CoutCapture out;
            sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, W / 2, H / 2, projection);
            EXPECT_EQ(sel->getSelectedObject(), h->getID()) << out.text();
        }
        expectStackAsLeft(kProjectionStack, c.depth, hosts, c.pendingError);
        EXPECT_EQ(read(projection), hosts);

        emptyStack(kProjectionStack, c.depth);
    }
}

// A node that threw during a pick's redraw left OpenGL in selection mode,
// the walk's matrices pushed and the camera's projection the pick matrix.
TEST_F(SelectionTest, APickWhoseRedrawThrowsGivesOpenGLBackAndLetsTheExceptionThrough) {
    struct Thrower : Knot {
        bool armed = true;
        int traversal(int s) override {
            glPushMatrix(); // as an override would, before its own drawing
            if (armed) {
                throw std::runtime_error("override failed");
            }
            glPopMatrix();
            return Knot::traversal(s);
        }
    };
    // Deep enough that the walk has pushed several levels when it throws.
    Knot *at = root;
    for (int i = 0; i < 3; ++i) {
        at = add<Knot>(at);
    }
    Knot *h = holder(at);
    Thrower *thrower = add<Thrower>(at);
    Matrix projection = identity();
    projection[0] = 0.5;
    std::copy(projection.begin(), projection.end(), camera.getProjection());
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection.data());
    glMatrixMode(GL_MODELVIEW);

    for (bool pickAt : {false, true}) {
        SCOPED_TRACE(pickAt ? "pickAt" : "mousePressed");
        EXPECT_THROW(pickAt ? (void)sel->pickAt(W / 2, H / 2, camera.getProjection())
                            : sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, W / 2, H / 2,
                                                camera.getProjection()),
                     std::runtime_error);
        EXPECT_EQ(glInt(GL_RENDER_MODE), GL_RENDER);
        EXPECT_EQ(glInt(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(glInt(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(glInt(GL_PROJECTION_STACK_DEPTH), 1);
        expectMatrix(read(camera.getProjection()), projection, "caller's storage after");
        Matrix current(16);
        glGetDoublev(GL_PROJECTION_MATRIX, current.data());
        expectMatrix(current, projection, "current projection after");
        EXPECT_NO_GL_ERROR();
    }

    // The next pick, the override mended, runs as any other.
    thrower->armed = false;
    EXPECT_EQ(sel->pickAt(W / 2, H / 2, camera.getProjection()), std::vector<int>{h->getID()});
}

} // namespace
