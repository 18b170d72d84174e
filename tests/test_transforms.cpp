// SPDX-License-Identifier: MIT
// The transformations Selection's arrow, page and scale keys compose onto the
// selected node, read back from the node's matrices and from feedback of
// the scene they move: operands, order, pivot, a node gone meanwhile,
// products a float cannot hold and a model-view stack already full.
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "selection_fixture.h"

using namespace testing_gl;

namespace {

// A geometry node marking its frame's origin and the point (0.5, 0, 0).
class Dots : public Knot {
public:
    Dots() { setNodeType(SG_GEOMETRY); }
    // The points are emitted before the base class's walk, so they go through the model-view
    // matrix in force on entry. The first one shows where the parent frame's origin lands, the
    // second which way its X axis points.
    int traversal(int s) override {
        glBegin(GL_POINTS);
        glVertex3d(0.0, 0.0, 0.0);
        glVertex3d(0.5, 0.0, 0.0);
        glEnd();
        return Knot::traversal(s);
    }
};

// Every row starts from a new scene and a new selection, so the key's operand meets an identity
// matrix and the product is the operand itself. The two matrices the key is not meant for must
// still be identity afterwards.
TEST_F(SelectionTest, ArrowAndPageKeysComposeTheTableOperands) {
    // Matrices are column-major as in OpenGL: elements 12, 13 and 14 hold the x, y and z
    // translation, which are 0 in the identity, so a plain assignment is enough.
    auto moved = [](int element, double by) {
        Matrix m = identity();
        m[static_cast<std::size_t>(element)] = by;
        return m;
    };
    auto scaled = [](double sx, double sy, double sz) {
        Matrix m = identity();
        m[0] = f(sx), m[5] = f(sy), m[10] = f(sz);
        return m;
    };
    // The same step serves as a distance for translations and as an angle in radians for turns.
    const double w = kStep;
    const struct {
        const char *name;
        // In translation and rotation mode a '+' here raises the step: "++" makes it 0.1f + 0.1f +
        // 0.1f, summed in single precision and only then widened. In scale mode '+' is a command
        // of its own, hence the rows that press it as `key`.
        std::string mode; // keys pressed before
        int special;      // 0: press `key` instead
        unsigned char key;
        int matrix; // 0 translation, 1 rotation, 2 scale
        Matrix expected;
    } cases[] = {
        {"T left", "", GLUT_KEY_LEFT, 0, 0, moved(12, -kStep)},
        {"T up", "", GLUT_KEY_UP, 0, 0, moved(13, kStep)},
        {"T right", "", GLUT_KEY_RIGHT, 0, 0, moved(12, kStep)},
        {"T down", "", GLUT_KEY_DOWN, 0, 0, moved(13, -kStep)},
        {"T page up", "", GLUT_KEY_PAGE_UP, 0, 0, moved(14, kStep)},
        {"T page down", "", GLUT_KEY_PAGE_DOWN, 0, 0, moved(14, -kStep)},
        {"T right at a raised speed", "++", GLUT_KEY_RIGHT, 0, 0,
         moved(12, double((0.1f + 0.1f) + 0.1f))},
        {"R left", "r", GLUT_KEY_LEFT, 0, 1, toFloat(turn('Y', -w))},
        {"R up", "r", GLUT_KEY_UP, 0, 1, toFloat(turn('X', w))},
        {"R right", "r", GLUT_KEY_RIGHT, 0, 1, toFloat(turn('Y', w))},
        {"R down", "r", GLUT_KEY_DOWN, 0, 1, toFloat(turn('X', -w))},
        {"R page up", "r", GLUT_KEY_PAGE_UP, 0, 1, toFloat(turn('Z', -w))},
        {"R page down", "r", GLUT_KEY_PAGE_DOWN, 0, 1, toFloat(turn('Z', w))},
        {"R right at a raised speed", "r+", GLUT_KEY_RIGHT, 0, 1,
         toFloat(turn('Y', double(0.1f + 0.1f)))},
        {"H left", "h", GLUT_KEY_LEFT, 0, 2, scaled(kDown, 1, 1)},
        {"H up", "h", GLUT_KEY_UP, 0, 2, scaled(1, kUp, 1)},
        {"H right", "h", GLUT_KEY_RIGHT, 0, 2, scaled(kUp, 1, 1)},
        {"H down", "h", GLUT_KEY_DOWN, 0, 2, scaled(1, kDown, 1)},
        {"H page up", "h", GLUT_KEY_PAGE_UP, 0, 2, scaled(1, 1, kUp)},
        {"H page down", "h", GLUT_KEY_PAGE_DOWN, 0, 2, scaled(1, 1, kDown)},
        {"H +", "h", 0, '+', 2, scaled(kUp, kUp, kUp)},
        {"H -", "h", 0, '-', 2, scaled(kDown, kDown, kDown)},
    };
    // The factors are formed in double from the single-precision step.
    EXPECT_EQ(1.0 + kStep, kUp);
    EXPECT_EQ(1.0 - kStep, kDown);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        Knot *h = holder(root);
        keys(c.mode);
        click();
        // Counted after the mode keys and the click, so that only the redisplay asked for by the
        // key under test makes up the difference of 1.
        const long before = redisplayCount();
        EXPECT_EQ(c.special != 0 ? special(c.special) : key(c.key), "");
        EXPECT_EQ(redisplayCount() - before, 1);
        // In the order of the `matrix` column, so index i can be compared with c.matrix directly.
        double *const targets[] = {h->getTranslation(), h->getRotation(), h->getScale()};
        for (int i = 0; i < 3; ++i) {
            expectMatrix(read(targets[i]), i == c.matrix ? c.expected : identity(),
                         i == 0   ? "translation"
                         : i == 1 ? "rotation"
                                  : "scale");
        }
        // A host draws on the assumption that the model-view matrix is current, so a key that
        // works in another mode has to switch back.
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
    }
}

TEST_F(SelectionTest, RepeatedKeysAccumulateOnTheLeft) {
    Knot *h = holder(root);
    click();

    // Translations add up along the parent's axes, in any order.
    special(GLUT_KEY_RIGHT);
    special(GLUT_KEY_UP);
    special(GLUT_KEY_RIGHT);
    special(GLUT_KEY_PAGE_DOWN);
    Matrix t = identity();
    // Two presses to the right add up in single precision; the UP and PAGE_DOWN between and after
    // them touch only y and z.
    t[12] = double(0.1f + 0.1f), t[13] = kStep, t[14] = -kStep;
    expectMatrix(read(h->getTranslation()), t, "translation");

    // Scale + then RIGHT then -: each factor on the left of the last.
    key('h');
    key('+');
    special(GLUT_KEY_RIGHT);
    key('-');
    Matrix s = identity();
    auto diag = [](double x, double y, double z) {
        Matrix m = identity();
        m[0] = x, m[5] = y, m[10] = z;
        return m;
    };
    // The products are formed in the order of the presses. With a step of 0.1, x ends near 1.1 *
    // 1.1 * 0.9 = 1.089, y and z near 1.1 * 0.9 = 0.99.
    s = product(diag(kUp, kUp, kUp), s);
    s = product(diag(kUp, 1, 1), s);
    s = product(diag(kDown, kDown, kDown), s);
    expectMatrix(read(h->getScale()), s, "scale");
    EXPECT_NE(s[0], s[5]);
}

// Translations commute with each other and so do axis scales, so it takes turns about two axes to
// show which side a new operand goes on. The later press must be the left factor.
TEST_F(SelectionTest, RotationsDoNotCommute) {
    const double w = kStep;
    const struct {
        const char *name;
        // For "X then Z", the Y axis (0, 1, 0) turned by w about X is (0, cos w, sin w); turned by
        // w about Z that becomes (-sin w cos w, cos w cos w, sin w). Worked out by hand, these
        // columns check the result without the matrix helpers.
        int first, second;
        Matrix expected;
        // The node's Y axis in the parent frame.
        double yx, yy, yz;
    } cases[] = {
        {"X then Z", GLUT_KEY_UP, GLUT_KEY_PAGE_DOWN, product(turn('Z', w), turn('X', w)),
         -std::sin(w) * std::cos(w), std::cos(w) * std::cos(w), std::sin(w)},
        {"Z then X", GLUT_KEY_PAGE_DOWN, GLUT_KEY_UP, product(turn('X', w), turn('Z', w)),
         -std::sin(w), std::cos(w) * std::cos(w), std::cos(w) * std::sin(w)},
    };
    // Were the two expected products equal, the rows could not tell one order from the other.
    EXPECT_NE(cases[0].expected, cases[1].expected);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        Knot *h = holder(root);
        key('r');
        click();
        special(c.first);
        special(c.second);
        const Matrix r = read(h->getRotation());
        expectMatrix(r, c.expected, "rotation");
        // Elements 4 to 6 are the second column, the image of the Y axis. The tolerance leaves
        // room for single-precision rounding.
        EXPECT_NEAR(r[4], c.yx, 1e-6);
        EXPECT_NEAR(r[5], c.yy, 1e-6);
        EXPECT_NEAR(r[6], c.yz, 1e-6);
    }
}

// The node is moved first and turned afterwards. Its origin must stay where the translation put
// it, while the point at 0.5 circles about it; a turn about the parent's origin would lift the
// node's origin as well.
TEST_F(SelectionTest, TurnPivotsAboutTheNodesOwnOrigin) {
    Knot *h = add<Knot>(root);
    add<Patch>(h, kCentre, -0.5);
    add<Dots>(h);
    click();
    for (int i = 0; i < 3; ++i) {
        special(GLUT_KEY_RIGHT);
    }
    key('r');
    special(GLUT_KEY_PAGE_DOWN);
    special(GLUT_KEY_PAGE_DOWN);

    // Rounded to float after each of the three presses, as the accumulated matrix is.
    const double tx = double(float(float(0.1f + 0.1f) + 0.1f));
    Matrix t = identity();
    t[12] = tx;
    expectMatrix(read(h->getTranslation()), t, "translation");
    const Matrix r = read(h->getRotation());
    // Elements 12 to 14 are the translation column and 3, 7 and 11 the bottom row. They must be
    // exactly zero: the pivot comes from the order of the matrices, not from an offset stored in
    // the rotation.
    for (int i : {3, 7, 11, 12, 13, 14}) {
        EXPECT_EQ(r[static_cast<std::size_t>(i)], 0.0) << i;
    }

    std::vector<FeedbackVertex> points;
    // The patch comes back through feedback too, so only point tokens are kept; they arrive in
    // drawing order, origin first.
    for (const Primitive &p : feedback([&] { root->traversal(Knot::kNoSelection); })) {
        if (p.kind == GL_POINT_TOKEN) {
            points.push_back(p.vertices[0]);
        }
    }
    ASSERT_EQ(points.size(), 2u);
    const double a = 2 * kStep;
    // Window x is (x + 1) * W / 2. With tx near 0.3 the origin lands at 0.65 W; the second point,
    // turned by 0.2 radians, is at x = 0.3 + 0.49, so near 0.895 W, and at y = 0.099, so near 0.55
    // H.
    EXPECT_NEAR(points[0].x, (tx + 1) * W / 2, 1e-3);
    EXPECT_NEAR(points[0].y, H / 2.0, 1e-3);
    EXPECT_NEAR(points[1].x, (tx + 0.5 * std::cos(a) + 1) * W / 2, 1e-3);
    EXPECT_NEAR(points[1].y, (0.5 * std::sin(a) + 1) * H / 2, 1e-3);
}

TEST_F(SelectionTest, KeysForADestroyedNodeDoNothing) {
    auto doomed = std::make_unique<Knot>();
    root->addChild(doomed.get());
    add<Patch>(doomed.get(), kCentre, -0.5);
    click();
    // Makes sure the click did select the node; without a selection the keys would have nothing to
    // do anyway.
    ASSERT_EQ(sel->getSelectedObject(), doomed->getID());
    doomed.reset();
    camera.root = nullptr; // the root still lists it

    for (const char *mode : {"t", "r", "h"}) {
        SCOPED_TRACE(mode);
        key(static_cast<unsigned char>(mode[0]));
        // Read after the mode key, whose own redisplay is not in question here.
        const long before = redisplayCount();
        for (int k : kArrows) {
            EXPECT_EQ(special(k), "");
        }
        // Only in scale mode are '+' and '-' commands on the node; in the others they change the
        // step.
        if (mode[0] == 'h') {
            EXPECT_EQ(keys("+-"), "");
        }
        EXPECT_EQ(redisplayCount(), before);
    }
}

// A translation of 1e300 plus an arrow press gave "inf -nan -nan -nan"; a
// scale at the edge of what a float holds turned infinite or sank into
// denormals that no key could bring back.
TEST_F(SelectionTest, ProductsAFloatCannotHoldLeaveTheMatrixAsItWas) {
    enum Which { Translation, Rotation, Scale };
    const struct {
        const char *name;
        Which matrix;
        int element;
        // Values are chosen so that one press leaves the float range: 3.3e38 * 1.1 is 3.63e38,
        // above FLT_MAX (about 3.40e38), and 1.2e-38 * 0.9 is 1.08e-38, below FLT_MIN (about
        // 1.18e-38). 1e300 is out of range from the start.
        double value; // written into the node's matrix first
        unsigned char mode;
        int arrow; // 0: the key `plusMinus` instead
        unsigned char plusMinus;
    } cases[] = {
        {"translation 1e300, right", Translation, 12, 1e300, 't', GLUT_KEY_RIGHT, 0},
        {"translation 1e300, up", Translation, 12, 1e300, 't', GLUT_KEY_UP, 0},
        {"translation -1e300, page up", Translation, 14, -1e300, 't', GLUT_KEY_PAGE_UP, 0},
        {"rotation element 1e300, turn", Rotation, 0, 1e300, 'r', GLUT_KEY_LEFT, 0},
        {"scale at the float limit, +", Scale, 0, 3.3e38, 'h', 0, '+'},
        {"scale at the float limit, right", Scale, 0, 3.3e38, 'h', GLUT_KEY_RIGHT, 0},
        {"scale at the smallest float, -", Scale, 5, 1.2e-38, 'h', 0, '-'},
        {"scale at the smallest float, down", Scale, 5, 1.2e-38, 'h', GLUT_KEY_DOWN, 0},
        {"scale collapsed to zero, +", Scale, 10, 0.0, 'h', 0, '+'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        Knot *h = holder(root);
        freshSelection();
        click();
        ASSERT_EQ(sel->getSelectedObject(), h->getID());
        // The getters give access to the node's own storage, so the write below changes the matrix
        // the key will work on.
        double *m = c.matrix == Translation ? h->getTranslation()
                    : c.matrix == Rotation  ? h->getRotation()
                                            : h->getScale();
        m[c.element] = c.value;
        const Matrix before = read(m);
        key(c.mode);
        const long posted = redisplayCount();
        const std::string printed = c.arrow != 0 ? special(c.arrow) : key(c.plusMinus);
        // Exact comparison of all elements, which a NaN anywhere would fail, since NaN is unequal
        // even to itself.
        EXPECT_EQ(read(m), before);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(redisplayCount(), posted + 1) << "the command still asks for a redisplay";
    }
}

// Whether every element is finite and zero or a normal float, as OpenGL
// keeps it.
bool usable(const Matrix &m) {
    for (double v : m) {
        const double a = std::fabs(v);
        // Zero has to pass, as the off-diagonal elements are zero; FLT_MIN itself passes too,
        // while a denormal such as 1e-39 does not.
        if (!std::isfinite(v) || (a != 0.0 && a < static_cast<double>(FLT_MIN))) {
            return false;
        }
    }
    return true;
}

// In the demo, a thousand + made the hand's scale NaN for good; two thousand
// - left a scale of 5.6e-45 that + could not restore.
TEST_F(SelectionTest, LongRunsOfPlusAndMinusKeepTheScaleUsableAndReversible) {
    Knot *h = holder(root);
    click();
    ASSERT_EQ(sel->getSelectedObject(), h->getID());
    const double *m = h->getScale();
    key('h');
    long posted = redisplayCount();
    // Growing by 1.1 from 1, the scale nears FLT_MAX after about 930 presses. The remaining ones
    // leave it alone but still ask for a redisplay each, hence the full count of 1000.
    keys(std::string(1000, '+'));
    EXPECT_EQ(redisplayCount(), posted + 1000);
    EXPECT_TRUE(usable(read(m))) << m[0];
    EXPECT_GT(m[0], 1e38);
    const double grown = m[0];
    key('-');
    EXPECT_LT(m[0], grown) << "the scale comes back down";

    posted = redisplayCount();
    // Shrinking by 0.9 takes about 1670 presses from the top of the float range to the bottom, so
    // 2000 are enough to run into the lower limit.
    keys(std::string(2000, '-'));
    EXPECT_EQ(redisplayCount(), posted + 2000);
    EXPECT_TRUE(usable(read(m))) << m[0];
    EXPECT_GT(m[0], 0.0);
    const double shrunk = m[0];
    key('+');
    EXPECT_GT(m[0], shrunk) << "the scale comes back up";
    keys(std::string(2000, '+'));
    EXPECT_TRUE(usable(read(m))) << m[0];
    EXPECT_GT(m[0], 1.0);
    // A refused press must leave all three axes alone together; stopping one axis by itself would
    // make them drift apart.
    EXPECT_EQ(m[0], m[5]);
    EXPECT_EQ(m[5], m[10]);
}

// With the model-view stack full, a key's product pushed in vain, loaded its
// operand over the host's matrix and popped one of the host's levels.
TEST_F(SelectionTest, KeysLeaveAFullModelViewStackAndPendingErrorsAsFound) {
    Knot *h = holder(root);
    click();
    ASSERT_EQ(sel->getSelectedObject(), h->getID());
    GLint limit = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    // Neither an identity nor a key's operand, so a level overwritten by either would show.
    const Matrix hosts = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0.5, 0, 0, 1};
    const struct {
        const char *name;
        GLint depth;
        bool pendingError;
    } cases[] = {
        {"one level", 1, false},
        {"full", limit, false},
        {"full with an error pending", limit, true},
    };
    // Carried across the rows, because the same node is used throughout: each row adds one step to
    // what the rows before it left.
    double expected = 0.0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fillStack(kModelViewStack, c.depth, hosts.data());
        // Filling the stack must not itself raise an error, or the check after the key could not
        // tell whose error it finds.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (c.pendingError) {
            leaveErrorPending();
        }
        CoutCapture quiet;
        sel->specialPressed(GLUT_KEY_RIGHT, 0, 0);
        expected = f(expected + kStep);
        EXPECT_EQ(h->getTranslation()[12], expected);

        expectStackAsLeft(kModelViewStack, c.depth, hosts, c.pendingError);

        // Each row fills the stack afresh, so the levels of this one have to go first.
        emptyStack(kModelViewStack, c.depth);
    }
}

} // namespace
