// SPDX-License-Identifier: MIT
// What a host program calls on Selection besides the event handlers, on the
// demo's arm and on a real model under Mesa: pickAt against what a press
// records, getChain and selectObject, the listener's events and what it may
// call back into, the console stream and the redisplay function the host
// gives, and the selection outline, line for line GLUT's wire cube.
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "model_files.h"
#include "model_fixture.h"
#include "workshop.h"
#include <scenepick/GlutCamera.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>

using namespace scenepick; // the host layer

using namespace testing_gl;

namespace {

using Event = Selection::Event;
using Chain = std::vector<int>;

// The arm as the demo shows it, or a real model, in the test window through
// the reference host layer, whose redraw outlines what `sel` has selected.
class ApiTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        GlutCamera::setUpContext();
        camera.reshape(kWindowWidth, kWindowHeight);
        Camera::setCurrentWindow(&camera);
    }
    void TearDown() override {
        Camera::setCurrentWindow(nullptr);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_COLOR_MATERIAL);
        GLTest::TearDown();
    }

    void showArm() {
        workshop = std::make_unique<Workshop>();
        show(workshop->root, {0.9, 1.8, 7.5}, {0.9, 0.1, 0.0});
    }
    void showModel(const std::string &path) {
        model = mustLoad(path);
        ASSERT_TRUE(model);
        modelRoot.addChild(&model->top());
        show(modelRoot, {0.0, 1.2, 4.2}, {0.0, 0.0, 0.0});
    }

    double *projection() { return camera.getProjection(); }
    void press(int button, int x = 0, int y = 0) {
        sel.mousePressed(button, GLUT_DOWN, x, y, projection());
        sel.mousePressed(button, GLUT_UP, x, y, projection());
    }

    // A window position over the middle of the longest chain the grid
    // finds, and that chain.
    std::pair<std::pair<int, int>, Chain> longestChain() {
        std::pair<std::pair<int, int>, Chain> best;
        for (int y = 10; y < kWindowHeight; y += 20) {
            for (int x = 10; x < kWindowWidth; x += 20) {
                Chain c = sel.pickAt(x, y, projection());
                if (c.size() > best.second.size()) {
                    best = {{x, y}, c};
                }
            }
        }
        return best;
    }

    Selection sel;
    GlutCamera camera;
    std::unique_ptr<Workshop> workshop;
    SGRoot modelRoot;
    std::unique_ptr<Model> model;
    std::unique_ptr<Scene> scene;

private:
    struct Point {
        double x, y, z;
    };
    void show(Knot &root, Point eye, Point at) {
        scene = std::make_unique<Scene>(root, sel, camera);
        scene->lookAt(eye.x, eye.y, eye.z, at.x, at.y, at.z);
        camera.setScene(scene.get());
    }
};

// A grid over the whole window, the background included: what pickAt gives
// while the root is selected (its whole scene outlined) is what a press
// records with nothing selected, and pickAt prints nothing, posts no
// redisplay, keeps the selection and hands the projection back.
TEST_F(ApiTest, PickAtGivesWhatAPressRecordsWithNothingSelected) {
    struct {
        const char *name;
        bool arm; // else the engine model
    } scenes[] = {{"arm", true}, {"engine", false}};
    for (const auto &c : scenes) {
        SCOPED_TRACE(c.name);
        if (c.arm) {
            showArm();
        } else {
            showModel(model_files::kEngine);
        }
        const int root = c.arm ? workshop->root.getID() : model->top().getID();
        const std::vector<double> before(projection(), projection() + 16);
        int hits = 0, misses = 0;
        for (int y = 5; y < kWindowHeight; y += 14) {
            for (int x = 5; x < kWindowWidth; x += 14) {
                sel.selectObject(root);
                const Chain selectedChain = sel.getChain();
                const long redisplays = redisplayCount();
                Chain quiet;
                {
                    CoutCapture out;
                    quiet = sel.pickAt(x, y, projection());
                    EXPECT_EQ(out.text(), "") << x << "," << y;
                }
                EXPECT_EQ(redisplayCount(), redisplays);
                EXPECT_EQ(sel.getSelectedObject(), root);
                EXPECT_EQ(sel.getChain(), selectedChain);
                EXPECT_EQ(std::vector<double>(projection(), projection() + 16), before);

                sel.selectObject(-1);
                CoutCapture out;
                press(GLUT_LEFT_BUTTON, x, y);
                const Chain pressed = sel.getChain();
                EXPECT_EQ(quiet, pressed) << "at " << x << "," << y;
                press(GLUT_RIGHT_BUTTON);
                pressed.empty() ? ++misses : ++hits;

                // Selecting the picked node from code records the same chain.
                if (!pressed.empty()) {
                    sel.selectObject(pressed.front());
                    EXPECT_EQ(sel.getChain(), pressed) << "at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(hits, 0);
        EXPECT_GT(misses, 0);
        camera.setScene(nullptr);
        scene.reset();
    }
}

// An event as the listener saw it, with what getSelectedObject() said then.
struct Heard {
    Event::Kind kind;
    int node;
    int selectedThen;
    bool operator==(const Heard &o) const {
        return kind == o.kind && node == o.node && selectedThen == o.selectedThen;
    }
};

std::ostream &operator<<(std::ostream &out, const Heard &h) {
    static const char *const kinds[] = {"Selected", "Released", "Transformed", "ModeChanged",
                                        "SpeedChanged"};
    return out << kinds[h.kind] << "(" << h.node << ", selected " << h.selectedThen << ")";
}

// Each step of a session on the arm and what the listener hears of it, in
// order, with the selection already changed when it hears it. Positions in
// the chain of the longest pick: c0 the picked node, c1 its holder's
// holder, and so on.
TEST_F(ApiTest, TheListenerHearsEveryChangeInOrder) {
    showArm();
    const auto [at, chain] = longestChain();
    ASSERT_GE(chain.size(), 3u);
    std::vector<Heard> heard;
    sel.setListener([&](const Event &e) {
        heard.push_back({e.kind, e.node, sel.getSelectedObject()});
    });
    const int c0 = chain[0], c1 = chain[1], c2 = chain[2];

    // A node the host destroys while it is selected.
    auto doomed = std::make_unique<SGTransform>();
    workshop->root.addChild(doomed.get());
    const int gone = doomed->getID();

    struct {
        const char *name;
        std::function<void()> act;
        std::vector<Heard> expected;
    } steps[] = {
        {"miss", [&] { press(GLUT_LEFT_BUTTON, 1, 1); }, {}},
        {"pick",
         [&] { press(GLUT_LEFT_BUTTON, at.first, at.second); },
         {{Event::Selected, c0, c0}}},
        {"climb", [&] { press(GLUT_LEFT_BUTTON); }, {{Event::Selected, c1, c1}}},
        {"space", [&] { sel.keyPressed(' ', 0, 0); }, {{Event::Selected, c2, c2}}},
        {"rotate mode", [&] { sel.keyPressed('r', 0, 0); }, {{Event::ModeChanged, c2, c2}}},
        {"turn", [&] { sel.specialPressed(GLUT_KEY_LEFT, 0, 0); }, {{Event::Transformed, c2, c2}}},
        {"faster", [&] { sel.keyPressed('+', 0, 0); }, {{Event::SpeedChanged, c2, c2}}},
        {"slower at the floor",
         [&] {
             sel.keyPressed('-', 0, 0);
             sel.keyPressed('-', 0, 0);
         },
         {{Event::SpeedChanged, c2, c2}, {Event::SpeedChanged, c2, c2}}},
        {"scale mode and grow",
         [&] {
             sel.keyPressed('H', 0, 0);
             sel.keyPressed('+', 0, 0);
         },
         {{Event::ModeChanged, c2, c2}, {Event::Transformed, c2, c2}}},
        {"key of no command",
         [&] {
             sel.keyPressed('q', 0, 0);
             sel.specialPressed(GLUT_KEY_F1, 0, 0);
         },
         {}},
        {"release", [&] { press(GLUT_RIGHT_BUTTON); }, {{Event::Released, c2, -1}}},
        {"arrow with nothing selected", [&] { sel.specialPressed(GLUT_KEY_UP, 0, 0); }, {}},
        {"mode with nothing selected",
         [&] { sel.keyPressed('t', 0, 0); },
         {{Event::ModeChanged, -1, -1}}},
        {"select from code", [&] { sel.selectObject(c1); }, {{Event::Selected, c1, c1}}},
        {"select another", [&] { sel.selectObject(gone); }, {{Event::Selected, gone, gone}}},
        {"destroyed, then a key",
         [&] {
             doomed.reset();
             sel.keyPressed('t', 0, 0);
         },
         {{Event::Released, gone, -1}, {Event::ModeChanged, -1, -1}}},
        {"release from code with nothing selected", [&] { sel.selectObject(-1); }, {}},
        {"select from code, release from code",
         [&] {
             sel.selectObject(c0);
             sel.selectObject(-1);
         },
         {{Event::Selected, c0, c0}, {Event::Released, c0, -1}}},
        {"a dead identity releases",
         [&] {
             sel.selectObject(c2);
             sel.selectObject(gone);
         },
         {{Event::Selected, c2, c2}, {Event::Released, c2, -1}}},
    };
    CoutCapture out;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        heard.clear();
        step.act();
        EXPECT_EQ(heard, step.expected);
    }
}

// A listener may select from inside itself: the selection it makes is told
// after the event it is answering, never from inside it, and no event is
// lost. Replacing the listener from inside takes effect at the next event.
TEST_F(ApiTest, ListenerMayCallBackIntoTheSelection) {
    showArm();
    const int hand = workshop->hand.getID(), box = workshop->boxHolder.getID();
    int depth = 0, deepest = 0;
    std::vector<Heard> heard;
    sel.setListener([&](const Event &e) {
        ++depth;
        deepest = std::max(deepest, depth);
        heard.push_back({e.kind, e.node, sel.getSelectedObject()});
        if (e.kind == Event::Selected && e.node == hand) {
            sel.selectObject(box); // answered at once: the state changes now
            sel.keyPressed('r', 0, 0);
        }
        --depth;
    });
    CoutCapture out;
    sel.selectObject(hand);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(heard, (std::vector<Heard>{{Event::Selected, hand, hand},
                                         {Event::Selected, box, box},
                                         {Event::ModeChanged, box, box}}));
    EXPECT_EQ(sel.getSelectedObject(), box);

    std::vector<Heard> second;
    sel.setListener([&](const Event &e) {
        heard.push_back({e.kind, e.node, -9});
        sel.setListener([&](const Event &f) { second.push_back({f.kind, f.node, -9}); });
    });
    heard.clear();
    sel.selectObject(hand);
    sel.selectObject(box);
    EXPECT_EQ(heard, (std::vector<Heard>{{Event::Selected, hand, -9}}));
    EXPECT_EQ(second, (std::vector<Heard>{{Event::Selected, box, -9}}));
}

// The translation, rotation and scale of every node below root, depth first.
std::vector<std::vector<double>> matricesBelow(Knot &root) {
    std::vector<std::vector<double>> out;
    std::function<void(Knot &)> visit = [&](Knot &k) {
        for (double *m : {k.getTranslation(), k.getRotation(), k.getScale()}) {
            out.emplace_back(m, m + 16);
        }
        for (std::size_t i = 0; i < k.getChildCount(); ++i) {
            visit(*k.getChild(i));
        }
    };
    visit(root);
    return out;
}

void setMatricesBelow(Knot &root, const std::vector<std::vector<double>> &values) {
    std::size_t next = 0;
    std::function<void(Knot &)> visit = [&](Knot &k) {
        for (double *m : {k.getTranslation(), k.getRotation(), k.getScale()}) {
            std::copy(values[next].begin(), values[next].end(), m);
            ++next;
        }
        for (std::size_t i = 0; i < k.getChildCount(); ++i) {
            visit(*k.getChild(i));
        }
    };
    visit(root);
}

// One session of every command that prints, for the console tests below.
void session(Selection &s, std::pair<int, int> at, double *projection) {
    auto press = [&](int button, int x, int y) {
        s.mousePressed(button, GLUT_DOWN, x, y, projection);
        s.mousePressed(button, GLUT_UP, x, y, projection);
    };
    press(GLUT_LEFT_BUTTON, 1, 1); // the background
    press(GLUT_LEFT_BUTTON, at.first, at.second);
    press(GLUT_LEFT_BUTTON, 0, 0);
    for (unsigned char k : std::string("  rR+--tT+-hH+-aA")) {
        s.keyPressed(k, 0, 0);
    }
    s.specialPressed(GLUT_KEY_LEFT, 0, 0);
    press(GLUT_RIGHT_BUTTON, 0, 0);
    s.printHelp();
}

// The host's stream gets byte for byte what standard output gets from the
// same session, standard output then nothing; with no stream nothing is
// printed at all. The state and the redisplays are the same in all three.
TEST_F(ApiTest, ConsoleLinesGoWhereTheHostSays) {
    showArm();
    const auto at = longestChain().first;
    struct Outcome {
        std::string cout, stream;
        long redisplays;
        Chain chain;
        std::vector<std::vector<double>> matrices;
    };
    const std::vector<std::vector<double>> start = matricesBelow(workshop->root);
    auto run = [&](int where) { // 0 default, 1 a stream, 2 none
        setMatricesBelow(workshop->root, start);
        Selection s;
        Scene own(workshop->root, s, camera);
        own.lookAt(0.9, 1.8, 7.5, 0.9, 0.1, 0.0);
        camera.setScene(&own);
        std::ostringstream stream;
        if (where == 1) {
            s.setOutput(&stream);
        } else if (where == 2) {
            s.setOutput(nullptr);
        }
        Outcome o;
        const long before = redisplayCount();
        {
            CoutCapture out;
            session(s, at, projection());
            o.cout = out.text();
        }
        o.stream = stream.str();
        o.redisplays = redisplayCount() - before;
        s.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, at.first, at.second, projection());
        o.chain = s.getChain();
        o.matrices = matricesBelow(workshop->root);
        camera.setScene(scene.get());
        return o;
    };
    const Outcome standard = run(0), streamed = run(1), silent = run(2);
    ASSERT_NE(standard.cout.find(" OBJET SELECTIONNE : "), std::string::npos);
    ASSERT_NE(standard.matrices, start);
    ASSERT_NE(standard.cout.find("Nombre d objets rencontr\xE9s : 0\n"), std::string::npos);
    EXPECT_EQ(streamed.stream, standard.cout);
    EXPECT_EQ(streamed.cout, "");
    EXPECT_EQ(silent.cout, "");
    for (const Outcome *o : {&streamed, &silent}) {
        EXPECT_EQ(o->redisplays, standard.redisplays);
        EXPECT_EQ(o->chain, standard.chain);
        EXPECT_EQ(o->matrices, standard.matrices);
    }
}

// The host's redisplay function is called wherever GLUT's would be, once
// each, and GLUT's is then never called.
TEST_F(ApiTest, RedisplaysGoWhereTheHostSays) {
    showArm();
    const auto at = longestChain().first;
    long glutBefore = redisplayCount();
    {
        CoutCapture out;
        session(sel, at, projection());
    }
    const long byGlut = redisplayCount() - glutBefore;
    ASSERT_GT(byGlut, 3);

    long mine = 0;
    sel.setRedisplay([&] { ++mine; });
    glutBefore = redisplayCount();
    {
        CoutCapture out;
        session(sel, at, projection());
    }
    EXPECT_EQ(mine, byGlut);
    EXPECT_EQ(redisplayCount(), glutBefore);

    // selectObject posts one too, through the same function.
    mine = 0;
    sel.selectObject(workshop->hand.getID());
    sel.selectObject(-1);
    EXPECT_EQ(mine, 2);
    EXPECT_EQ(redisplayCount(), glutBefore);
}

// The outline the walk draws around a selected node's children is GLUT's
// wire cube of edge 1.1, vertex for vertex and in the same order, leaves
// the same state behind (current normal, client arrays), and picks the same.
TEST_F(GLTest, OutlineIsGlutsWireCube) {
    Knot holder;
    Knot child;
    holder.addChild(&child);
    double *t = holder.getRotation();
    const double turned[16] = {0.6, 0.0, -0.8, 0.0, 0.0, 1.0, 0.0, 0.0,
                               0.8, 0.0, 0.6,  0.0, 0.0, 0.0, 0.0, 1.0};
    std::copy(turned, turned + 16, t);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1.0, 1.0, -1.0, 1.0, -2.0, 2.0);
    glMatrixMode(GL_MODELVIEW);

    struct Drawn {
        std::vector<Primitive> lines;
        std::vector<float> normal;
        bool arrays;
        std::vector<Hit> hits;
    };
    auto observe = [](const std::function<void()> &draw) {
        Drawn d;
        glNormal3f(0.25f, 0.5f, 0.75f);
        d.lines = whiteLines(feedback(draw));
        d.normal.resize(3);
        glGetFloatv(GL_CURRENT_NORMAL, d.normal.data());
        d.arrays = glIsEnabled(GL_VERTEX_ARRAY) || glIsEnabled(GL_NORMAL_ARRAY);
        d.hits = selectHits([&] {
            glPushName(7);
            draw();
            glPopName();
        });
        return d;
    };
    const Drawn walk = observe([&] { holder.traversal(holder.getID()); });
    const Drawn glut = observe([&] {
        glMultMatrixd(turned);
        glColor3f(1.0f, 1.0f, 1.0f);
        glutWireCube(1.1);
        glLoadIdentity();
    });
    ASSERT_EQ(glut.lines.size(), 24u); // six loops of four segments
    ASSERT_EQ(walk.lines.size(), glut.lines.size());
    for (std::size_t i = 0; i < glut.lines.size(); ++i) {
        for (int v = 0; v < 2; ++v) {
            const FeedbackVertex &a = walk.lines[i].vertices[v], &b = glut.lines[i].vertices[v];
            EXPECT_EQ(a.x, b.x) << "segment " << i;
            EXPECT_EQ(a.y, b.y) << "segment " << i;
            EXPECT_EQ(a.z, b.z) << "segment " << i;
        }
    }
    EXPECT_EQ(walk.normal, glut.normal);
    EXPECT_EQ(walk.arrays, glut.arrays);
    ASSERT_EQ(walk.hits.size(), 1u);
    ASSERT_EQ(glut.hits.size(), 1u);
    EXPECT_EQ(walk.hits[0].minDepth, glut.hits[0].minDepth);
    EXPECT_EQ(walk.hits[0].maxDepth, glut.hits[0].maxDepth);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace
