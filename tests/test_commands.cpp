// SPDX-License-Identifier: MIT
// Selection's command keys and the inputs it ignores, through its public
// handlers on a real scene under Mesa: the mode keys, + and - on the speeds,
// every input that is not a command in the state it meets, and the events
// that follow the destruction of the selected node.
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "selection_fixture.h"

using namespace testing_gl;

namespace {

// A speed shows only in the line its key prints, so a case sends a string of keys and compares the
// whole printed text. One missing, extra or reordered line fails it.
TEST_F(SelectionTest, PlusAndMinusChangeAndPrintTheSpeeds) {
    using console::kRotationMode, console::kTranslationMode;
    auto trans = [](const char *v) { return console::translationSpeed(v); };
    auto rot = [](const char *v) { return console::rotationSpeed(v); };
    // The first case goes 0.1 to 0.2, 0.3, 0.2, then to a value that only prints as 0.1. Rounding
    // leaves it slightly above the default, so the third minus shows 0.1, the fourth still
    // subtracts and leaves 1.49012e-08, and the fifth changes nothing. From an untouched default a
    // minus stays at 0.1, as the second case shows.
    const struct {
        const char *name;
        std::string keys;
        std::string expected;
    } cases[] = {
        {"translation from the defaults", "++----",
         trans("0.2") + trans("0.3") + trans("0.2") + trans("0.1") + trans("1.49012e-08") +
             trans("1.49012e-08")},
        {"- at the default stays", "-", trans("0.1")},
        {"rotation from the defaults", "R++----",
         kRotationMode + rot("0.2") + rot("0.3") + rot("0.2") + rot("0.1") + rot("1.49012e-08") +
             rot("1.49012e-08")},
        {"- at the default rotation stays", "r-", kRotationMode + rot("0.1")},
        {"the two speeds are apart", "++r+t-",
         trans("0.2") + trans("0.3") + kRotationMode + rot("0.2") + kTranslationMode +
             trans("0.2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The speeds live in the selection, so without a new one the keys of the previous case
        // would shift the start of this one.
        freshSelection();
        const long before = redisplayCount();
        EXPECT_EQ(keys(c.keys), c.expected);
        // A speed changes nothing on screen until a node moves, so no redisplay may be posted.
        EXPECT_EQ(redisplayCount(), before);
    }
}

// A mode is seen from outside by which of a node's three matrices an arrow key changes. Each key
// is pressed with nothing selected, then its mode is checked on a first pick and again after a
// release and a second pick.
TEST_F(SelectionTest, ModeKeysWorkUnselectedAndSurviveReleaseAndPick) {
    const struct {
        unsigned char key;
        const std::string &line;
        int matrix; // 0 translation, 1 rotation, 2 scale
    } cases[] = {{'T', console::kTranslationMode, 0}, {'t', console::kTranslationMode, 0},
                 {'R', console::kRotationMode, 1},    {'r', console::kRotationMode, 1},
                 {'H', console::kScaleMode, 2},       {'h', console::kScaleMode, 2}};
    const unsigned char other[] = {'r', 'h', 't'}; // a mode other than each case's
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        newScene();
        freshSelection();
        Knot *h = holder(root);
        // Start in a different mode, so that a key that did nothing cannot pass: T (index 0)
        // starts from r, R (1) from h, and H (2) from t.
        keys(std::string(1, char(other[c.matrix])));
        const long before = redisplayCount();
        EXPECT_EQ(key(c.key), c.line);
        EXPECT_EQ(redisplayCount(), before);

        // Presses the right arrow once and tells, in the order translation, rotation, scale, which
        // matrices of the holder it changed. That order must match the matrix index in the cases.
        auto changed = [&] {
            std::vector<Matrix> was{read(h->getTranslation()), read(h->getRotation()),
                                    read(h->getScale())};
            EXPECT_EQ(special(GLUT_KEY_RIGHT), "");
            std::vector<Matrix> now{read(h->getTranslation()), read(h->getRotation()),
                                    read(h->getScale())};
            std::vector<bool> diff;
            for (int i = 0; i < 3; ++i) {
                diff.push_back(was[i] != now[i]);
            }
            return diff;
        };
        // All three flags are compared, so an arrow that also touched a second matrix fails. For R
        // the expected flags are false, true, false.
        std::vector<bool> expected(3, false);
        expected[static_cast<std::size_t>(c.matrix)] = true;
        click();
        EXPECT_EQ(changed(), expected);
        // Neither the release nor the new pick may put the mode back to its default.
        release();
        click();
        EXPECT_EQ(changed(), expected) << "after release and a new pick";
    }
}

// Where Selection can be before an input: what is selected, the mode, and
// whether a chain is kept for space to step along.
enum class State {
    Fresh,
    // Differs from Fresh in that a left press has already happened, though it found nothing and
    // left no chain.
    MissedWithoutChain,
    SelectedTranslation,
    SelectedRotation,
    SelectedScale,
    ReleasedTranslation,
    ReleasedRotation,
    ReleasedScale,
    // Reached by a pick, a release and a miss. Nothing is selected, yet space is a command here,
    // because the miss made the selection active over the chain of the first pick.
    MissedWithChainKept,
};

// The clicks that lead into a state.
enum class Click {
    OnNode,  // left, on the node: a pick that selects it
    Release, // right
    Miss,    // left, on nothing: a pick that selects nothing
};

// Runs every input from each state in which it should be idle, and checks that output, selection,
// matrices, redisplays and redraws stay as they were. A last space press then compares what those
// readings cannot show: whether the selection is active and which chain it keeps.
TEST_F(SelectionTest, UnlistedInputsDoNothingInEveryState) {
    Knot *a = add<Knot>(root);
    Knot *b = namedChild(a);
    add<Patch>(b, kCentre, -0.5);
    std::vector<Knot *> all{a, b};

    const struct {
        State state;
        const char *name;
        std::string modeKeys; // pressed first
        std::vector<Click> clicks;
    } states[] = {
        {State::Fresh, "nothing selected", "", {}},
        {State::MissedWithoutChain, "pick missed, no chain", "", {Click::Miss}},
        {State::SelectedTranslation, "selected, translation", "", {Click::OnNode}},
        {State::SelectedRotation, "selected, rotation", "r", {Click::OnNode}},
        {State::SelectedScale, "selected, scale", "h", {Click::OnNode}},
        {State::ReleasedTranslation, "released, translation", "", {Click::OnNode, Click::Release}},
        {State::ReleasedRotation, "released, rotation", "r", {Click::OnNode, Click::Release}},
        {State::ReleasedScale, "released, scale", "h", {Click::OnNode, Click::Release}},
        {State::MissedWithChainKept,
         "pick missed, chain kept",
         "",
         {Click::OnNode, Click::Release, Click::Miss}},
    };

    // The states in which an input has nothing to act on.
    using States = std::set<State>;
    // Collected from the table, so a state added there is tried with the inputs that are idle
    // everywhere without further edits.
    States everyState;
    for (const auto &s : states) {
        everyState.insert(s.state);
    }
    const States nothingSelected = {State::Fresh,
                                    State::MissedWithoutChain,
                                    State::ReleasedTranslation,
                                    State::ReleasedRotation,
                                    State::ReleasedScale,
                                    State::MissedWithChainKept};
    // Space steps along the chain of the last pick that selected something,
    // once a left click has made the selection active again; released, or
    // before any chain, it does nothing.
    const States inactiveOrWithoutChain = {State::Fresh, State::MissedWithoutChain,
                                           State::ReleasedTranslation, State::ReleasedRotation,
                                           State::ReleasedScale};
    // In scale mode + and - resize the selected node, so with none selected they do nothing. In
    // the other two modes they change and print a speed even when nothing is selected, so those
    // states are not listed.
    const States releasedInScale = {State::ReleasedScale};

    enum Kind { Mouse, Key, Special };
    struct Input {
        std::string name;
        Kind kind;
        int a, b; // button and state; key; special key
        // The states in which this input must do nothing; the loop below skips it in the others.
        States idleIn;
    };
    // A left press is the one left-button input missing here, because it picks in any state and so
    // is never idle.
    std::vector<Input> inputs = {
        {"left up", Mouse, GLUT_LEFT_BUTTON, GLUT_UP, everyState},
        {"right up", Mouse, GLUT_RIGHT_BUTTON, GLUT_UP, everyState},
        {"middle down", Mouse, GLUT_MIDDLE_BUTTON, GLUT_DOWN, everyState},
        {"middle up", Mouse, GLUT_MIDDLE_BUTTON, GLUT_UP, everyState},
        {"wheel 3", Mouse, 3, GLUT_DOWN, everyState},
        {"wheel 4", Mouse, 4, GLUT_DOWN, everyState},
        {"button -1", Mouse, -1, GLUT_DOWN, everyState},
        {"button 255", Mouse, 255, GLUT_DOWN, everyState},
        {"left state 2", Mouse, GLUT_LEFT_BUTTON, 2, everyState},
        {"left state -1", Mouse, GLUT_LEFT_BUTTON, -1, everyState},
        {"right state -1", Mouse, GLUT_RIGHT_BUTTON, -1, everyState},
        {"right down", Mouse, GLUT_RIGHT_BUTTON, GLUT_DOWN, nothingSelected},
        {"space", Key, ' ', 0, inactiveOrWithoutChain},
        {"+ in scale mode, released", Key, '+', 0, releasedInScale},
        {"- in scale mode, released", Key, '-', 0, releasedInScale},
    };
    for (int k :
         std::initializer_list<int>{'S',  's',  'x', 'X', 'Y', 'z', 'Z',  'b',  '=',  '*', '_',
                                    '\t', '\r', 0,   27,  127, 128, 0xC1, 0xE1, 0xE8, 254, 255}) {
        inputs.push_back({"key " + std::to_string(k), Key, k, 0, everyState});
    }
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // in an int.
    for (int k : {GLUT_KEY_F1, GLUT_KEY_F12, GLUT_KEY_HOME, GLUT_KEY_END, GLUT_KEY_INSERT, 0, 1, 99,
                  106, 109, 255, 1000, -1, -100, -2147483647 - 1}) {
        inputs.push_back({"special " + std::to_string(k), Special, k, 0, everyState});
    }
    for (int k : kArrows) {
        inputs.push_back({"arrow " + std::to_string(k), Special, k, 0, nothingSelected});
    }

    // Builds a state from nothing: new scene, new selection, mode keys, then clicks. The mode keys
    // come first, while nothing is selected, so they print and change no more than the mode.
    auto enter = [&](const auto &s) {
        newScene();
        // The same two nodes are hung under each new root, so their identities stay the same from
        // run to run and the text space prints can be compared between runs.
        root->addChild(a);
        freshSelection();
        // Swallows what the setup prints. It ends with this lambda, before the input under test is
        // captured.
        CoutCapture quiet;
        for (char m : s.modeKeys) {
            sel->keyPressed(static_cast<unsigned char>(m), 0, 0);
        }
        for (Click c : s.clicks) {
            switch (c) {
            case Click::OnNode:
                sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, W / 2, H / 2,
                                  camera.getProjection());
                break;
            case Click::Release:
                sel->mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0, camera.getProjection());
                break;
            case Click::Miss:
                sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 5, 5, camera.getProjection());
                break;
            }
        }
    };

    for (const auto &s : states) {
        // What a space press does in this state, to see that the state survived.
        enter(s);
        // Space may itself step the selection along the chain, so the state is entered again
        // before each input. Where space is idle the probe is empty, and a later non-empty answer
        // would mean the input had made the selection active.
        const std::string probe = key(' ');
        for (const Input &in : inputs) {
            if (in.idleIn.count(s.state) == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(s.name) + " / " + in.name);
            enter(s);
            // The baselines are read after the state is entered, since the clicks leading there
            // may themselves redraw and post redisplays.
            const int selected = sel->getSelectedObject();
            std::vector<Matrix> matrices;
            for (Knot *n : all) {
                matrices.push_back(read(n->getTranslation()));
                matrices.push_back(read(n->getRotation()));
                matrices.push_back(read(n->getScale()));
            }
            const long redisplays = redisplayCount();
            const int redraws = camera.redraws;

            const std::string out = in.kind == Mouse ? mouse(in.a, in.b)
                                    : in.kind == Key ? key(static_cast<unsigned char>(in.a))
                                                     : special(in.a);

            EXPECT_EQ(out, "");
            EXPECT_EQ(sel->getSelectedObject(), selected);
            EXPECT_EQ(redisplayCount(), redisplays);
            // Catches an input that redraws the scene without posting a redisplay.
            EXPECT_EQ(camera.redraws, redraws);
            // Walks the saved matrices in the order they were stored: 0 to 2 belong to a, 3 to 5
            // to b.
            std::size_t m = 0;
            for (Knot *n : all) {
                EXPECT_EQ(read(n->getTranslation()), matrices[m++]);
                EXPECT_EQ(read(n->getRotation()), matrices[m++]);
                EXPECT_EQ(read(n->getScale()), matrices[m++]);
            }
            // Must come last, because space can change the selection that the checks above read.
            EXPECT_EQ(key(' '), probe);
        }
    }
}

// Once the host had destroyed the selected node, space and left clicks
// printed " OBJET SELECTIONNE : " with its dead identity, and nothing new
// could be picked until a right click.
TEST_F(SelectionTest, ADestroyedSelectionIsReleasedByTheNextEvent) {
    enum Event { LeftOnQuad, LeftOnEmpty, Right, Space, Arrow, Up };
    const struct {
        const char *name;
        // When true, nothing is selected at the destruction, but the chain of the pick still holds
        // the dead identity, and a miss followed by space must not bring it back.
        bool releasedFirst; // the host released the selection before destroying
        std::vector<Event> events;
        bool selectsNewHolder; // what the events leave selected
    } cases[] = {
        {"space", false, {Space}, false},
        {"left click picks again", false, {LeftOnQuad}, true},
        {"right click", false, {Right}, false},
        {"arrow key", false, {Arrow}, false},
        {"button release, then a click picks", false, {Up, LeftOnQuad}, true},
        {"missed pick, then space over the dead chain", false, {LeftOnEmpty, Space}, false},
        {"released, missed pick, space", true, {LeftOnEmpty, Space}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSelection();
        newScene();
        // Owned here so that the node can be destroyed at a chosen moment, after it has been
        // picked.
        auto doomed = std::make_unique<Knot>();
        root->addChild(doomed.get());
        add<Patch>(doomed.get(), kCentre, -0.5);
        click();
        ASSERT_EQ(sel->getSelectedObject(), doomed->getID());
        if (c.releasedFirst) {
            release();
        }
        // Built now, because the identity can no longer be asked for once the node is gone.
        const std::string dead = console::selectedLine(doomed->getID());
        // The host's duty: nothing walks the old nodes once they are gone.
        newScene();
        // Made while the doomed node still exists, so the two cannot share an address and be
        // mistaken for each other.
        Knot *fresh = holder(root);
        doomed.reset();

        // Starts empty after the setup, so a line printed by the earlier release does not count in
        // the checks below.
        std::string out;
        for (Event e : c.events) {
            switch (e) {
            case LeftOnQuad: out += click(); break;
            case LeftOnEmpty: out += click(10, 10); break;
            case Right: out += release(); break;
            case Space: out += key(' '); break;
            case Arrow: out += special(GLUT_KEY_LEFT); break;
            case Up: out += mouse(GLUT_LEFT_BUTTON, GLUT_UP); break;
            }
        }
        EXPECT_EQ(out.find(dead), std::string::npos) << out;
        // The release of a dead node is silent, even when a right click is what triggers it.
        EXPECT_EQ(out.find(console::kDeselected), std::string::npos) << out;
        // An identity of -1 means nothing is selected; only the cases that end with a click on the
        // quad select the new holder.
        EXPECT_EQ(sel->getSelectedObject(), c.selectsNewHolder ? fresh->getID() : -1);
    }
}

} // namespace
