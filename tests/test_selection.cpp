// Selection driven through its public handlers only, on real scenes drawn by a
// test camera under Mesa: the pick report and choice, the chain, the command
// keys, the transformations they compose and the help block.
#include "Selection.h"
#include "gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_gl;

namespace {

// Sizes in pixels, and the tests rely on a 400 by 300 window: kCentre's note puts the centre at
// (200, 150), and many click positions and depth or edge cases below are written out as numbers
// for that size.
constexpr int W = kWindowWidth;
constexpr int H = kWindowHeight;

// A rectangle in OpenGL window pixels (origin bottom left).
struct Rect {
    double x0, y0, x1, y1;
};

// The quad covering r at normalised depth z, for the identity projection and
// model-view every test starts from.
void drawRect(const Rect &r, double z) {
    // Pixels become device coordinates by dividing by half the window and subtracting one. With a
    // width of 400, x 100 gives 100 / 200 - 1 = -0.5 and x 300 gives 0.5. The divisor is written
    // 2.0 so that fractional edges such as 299.2 keep their fraction.
    const double ax = r.x0 / (W / 2.0) - 1.0, bx = r.x1 / (W / 2.0) - 1.0;
    const double ay = r.y0 / (H / 2.0) - 1.0, by = r.y1 / (H / 2.0) - 1.0;
    glBegin(GL_QUADS);
    glVertex3d(ax, ay, z);
    glVertex3d(bx, ay, z);
    glVertex3d(bx, by, z);
    glVertex3d(ax, by, z);
    glEnd();
}

// A node that draws one quad (or nothing) and then its children. As a
// geometry node its holder's identity names what it draws.
class Patch : public Knot {
public:
    // With the kind alone, draws stays false: the node is an empty link in the tree. namedChild
    // uses it so that a geometry node exists between two plain ones without adding a hit record of
    // its own.
    explicit Patch(NODE_TYPE kind = SG_GEOMETRY) { setNodeType(kind); }
    Patch(const Rect &r, double z, NODE_TYPE kind = SG_GEOMETRY) : draws(true), rect(r), z(z) {
        setNodeType(kind);
    }
    int traversal(int s) override {
        // The quad goes out before Knot::traversal runs, so it is drawn under the matrix and the
        // name stack that were current when the node was entered. Drawing it afterwards would put
        // it behind the children in the order of hit records.
        if (draws) {
            drawRect(rect, z);
        }
        return Knot::traversal(s);
    }

private:
    // While this is false, rect and z are not read, so their zero values are mere placeholders.
    bool draws = false;
    Rect rect{};
    double z = 0.0;
};

// A geometry node marking its frame's origin and the point (0.5, 0, 0).
class Dots : public Knot {
public:
    Dots() { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        // Both points go through the matrix current on entry, which is the holder's frame. The
        // second point lies off the origin so that a turn becomes visible; the first shows whether
        // the pivot itself stayed where it was.
        glBegin(GL_POINTS);
        glVertex3d(0.0, 0.0, 0.0);
        glVertex3d(0.5, 0.0, 0.0);
        glEnd();
        return Knot::traversal(s);
    }
};

// In device coordinates this runs from -0.5 to 0.5 on both axes, so a click at the window centre
// hits it with a wide margin, while clicks such as (5, 5) or (10, 10) miss it even with the
// default region.
const Rect kCentre{100, 75, 300, 225}; // Window centre is (200, 150).

std::string id(const Knot *k) {
    return std::to_string(k->getID());
}

// Four line ends in total: one for the leading blank line, then the rule, the title and the
// pointer position. The position is the one GLUT gave, with y counted from the top, not flipped
// for OpenGL.
std::string header(int x, int y) {
    return "\n" + std::string(28, '=') + "\nSELECTION D'UN OBJET\nSouris en " + std::to_string(x) +
           " " + std::to_string(y) + "\n";
}

// The accented letter is one byte, 0xE9, and not a UTF-8 pair, so comparisons with the output are
// byte for byte. The count is signed because an overflowed hit buffer is reported as -1.
std::string countLine(long hits) {
    return "Nombre d objets rencontr\xE9s : " + std::to_string(hits) + "\n";
}

std::string selectedLine(long object) {
    return " OBJET SELECTIONNE : " + std::to_string(object) + "\n";
}

// The depth the report prints for a minimum-depth word.
std::string depthText(GLuint word) {
    // OpenGL scales window depth 0 to 1 over the full 32-bit range, so dividing by 2^31 yields a
    // number from 0 to 2, which equals device z plus 1. A quad at z -0.5 has window depth 0.25,
    // word 2^30, and prints as 0.5. The narrowing to float and the stream's default precision are
    // part of the expected text.
    std::ostringstream s;
    s << static_cast<float>(word / 2147483648.0);
    return s.str();
}

// Names are listed in the order given, outermost first as OpenGL stores them. A record without
// names still gets its two heading lines, with a count of 0, and the closing blank line.
std::string recordText(int index, GLuint depthWord, const std::vector<GLuint> &names) {
    std::string s = "  Objet " + std::to_string(index) + "\n  z = " + depthText(depthWord) +
                    " --   L'objet a " + std::to_string(names.size()) + " parents : \n";
    for (GLuint n : names) {
        s += "    * " + std::to_string(n) + "\n";
    }
    return s + "\n";
}

using Matrix = std::vector<double>;

// Sixteen values in OpenGL's column order: 0, 5, 10 and 15 are the diagonal, and 12, 13 and 14
// hold the translation.
Matrix identity() {
    Matrix m(16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Takes a copy, so a matrix read before a key press keeps its old values and can be compared with
// the node's matrix afterwards. The pointer must lead to 16 doubles.
Matrix read(const double *m) {
    return Matrix(m, m + 16);
}

// Widened from single precision, as Mesa's matrix stack hands values back.
double f(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// l x r formed on OpenGL's model-view stack.
Matrix product(const Matrix &l, const Matrix &r) {
    // Letting OpenGL multiply gives the expected value the same rounding as a product formed on
    // that stack, which is what allows exact comparison later. The push and pop leave the caller's
    // model-view matrix as it was, but the matrix mode stays GL_MODELVIEW. It needs a current
    // context, so it can be called only after SetUp.
    Matrix out(16);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(l.data());
    glMultMatrixd(r.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, out.data());
    glPopMatrix();
    return out;
}

// The right-handed turn by a about an upper-case axis, element by element.
Matrix turn(char axis, double a) {
    // Elements are filled by column: for 'Z', elements 0 and 1 are the image of the x axis, (cos
    // a, sin a), and 4 and 5 that of the y axis, (-sin a, cos a). Any letter other than 'X' or 'Y'
    // ends in the Z branch, a lower-case 'x' included.
    Matrix m = identity();
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 'X') {
        m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
    } else if (axis == 'Y') {
        m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
    } else {
        m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
    }
    return m;
}

// Works on its own copy. Rounding each element stands in for one pass over the stack when the
// other factor is the identity; for two real factors use product, since there the sums are rounded
// too.
Matrix toFloat(Matrix m) {
    for (double &v : m) {
        v = f(v);
    }
    return m;
}

void expectMatrix(const Matrix &actual, const Matrix &expected, const char *what) {
    // Equality is exact, with no tolerance, so expected values must be rounded the way the stack
    // rounds them. The check is not fatal: a wrong matrix reports all its differing elements in
    // one run.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(actual[i], expected[i]) << what << " element " << i;
    }
}

// 0.1f widened is about 0.10000000149, not 0.1. Writing 0.1 in double here would break the exact
// comparisons of matrices and of the two factors below.
const double kStep = static_cast<double>(0.1f); // Default speeds and steps.
const double kUp = 1.1000000014901161;          // 1 + step, in double.
const double kDown = 0.8999999985098839;        // 1 - step, in double.
const int kArrows[] = {GLUT_KEY_LEFT, GLUT_KEY_UP,      GLUT_KEY_RIGHT,
                       GLUT_KEY_DOWN, GLUT_KEY_PAGE_UP, GLUT_KEY_PAGE_DOWN};

class SelectionTest : public GLTest {
protected:
    // The base SetUp comes first because the tests draw with the context it prepares. The camera
    // gets its root before it is made the current window, so no redraw can meet a camera without a
    // scene.
    void SetUp() override {
        GLTest::SetUp();
        newScene();
        Camera::setCurrentWindow(&camera);
    }
    void TearDown() override {
        // The camera is a member of the fixture and dies with it, so the current window is cleared
        // first; otherwise the class would go on pointing at a destroyed camera when the next test
        // starts.
        Camera::setCurrentWindow(nullptr);
        GLTest::TearDown();
    }

    // Drops the scene (its nodes stay alive until the test ends) and starts
    // an empty one under a new root.
    void newScene() {
        // The old root stays in the vector rather than being replaced, so pointers and identities
        // taken before the call remain usable. PicksThatSelectNothingKeepTheEarlierChain depends
        // on this: it changes scene and then steps through a chain of nodes from the earlier one.
        // The Selection is left untouched; call freshSelection as well for a clean start.
        roots.push_back(std::make_unique<Knot>());
        root = roots.back().get();
        camera.root = root;
    }

    template <class T, class... Args> T *add(Knot *parent, Args &&...args) {
        // The fixture owns the node and the parent gets a bare pointer. That pointer survives
        // growth of the vector, because only the owning pointers move, not the nodes. The cast
        // back to T is valid as the element was created as a T one line earlier.
        nodes.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        T *node = static_cast<T *>(nodes.back().get());
        parent->addChild(node);
        return node;
    }

    // A plain node holding one quad: picking the quad yields the holder.
    Knot *holder(Knot *parent, const Rect &r = kCentre, double z = -0.5) {
        // The name comes from the plain node and the picture from its Patch child, so a test
        // compares the selection with the returned node's identity. At the default z of -0.5 the
        // report prints a depth of 0.5.
        Knot *h = add<Knot>(parent);
        add<Patch>(h, r, z);
        return h;
    }

    // A plain node below parent that names what lies under it: the empty
    // geometry between them pushes parent's identity.
    Knot *namedChild(Knot *parent) { return add<Knot>(add<Patch>(parent)); }

    // Sends one mouse event and returns what it printed. The capture has to exist before the call,
    // and the text is read while it is still alive. The projection passed is the camera's own
    // storage, which a pick overwrites for the time of the redraw.
    std::string mouse(int button, int state, int x = W / 2, int y = H / 2) {
        CoutCapture out;
        sel->mousePressed(button, state, x, y, camera.getProjection());
        EXPECT_NO_GL_ERROR();
        return out.text();
    }
    // A click here is the press alone, with no matching button-up;
    // UnlistedInputsDoNothingInEveryState shows that the up event has no effect. Whether the press
    // starts a pick or climbs the chain depends on there being an active selection.
    std::string click(int x = W / 2, int y = H / 2) {
        return mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    }
    // This presses the right button, which deselects the object. It is not a button-up event,
    // despite the name.
    std::string release() { return mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN); }
    std::string key(unsigned char k) {
        CoutCapture out;
        // The position 7, 9 is arbitrary and the same for all keys; no expected text contains it.
        sel->keyPressed(k, 7, 9);
        EXPECT_NO_GL_ERROR();
        return out.text();
    }
    // Joins the output of single presses in order, so an expected string is simply the lines of
    // its keys one after another, as in "r+" giving the mode line and then the speed line.
    std::string keys(const std::string &ks) {
        std::string out;
        for (char k : ks) {
            out += key(static_cast<unsigned char>(k));
        }
        return out;
    }
    std::string special(int k) {
        CoutCapture out;
        sel->specialPressed(k, 7, 9);
        EXPECT_NO_GL_ERROR();
        return out.text();
    }
    // A new object brings back the default mode, speeds and region and has no chain. Table-driven
    // tests call it for each case so that nothing carries over from the one before.
    void freshSelection() { sel = std::make_unique<Selection>(); }

    // Members are destroyed in reverse order: the Selection and the camera go first, then the
    // nodes, then the roots. Keep both vectors above the camera and the Selection, so that those
    // two cannot outlive the nodes they refer to.
    std::vector<std::unique_ptr<Knot>> roots;
    std::vector<std::unique_ptr<Knot>> nodes;
    Knot *root = nullptr;
    TestCamera camera;
    std::unique_ptr<Selection> sel = std::make_unique<Selection>();
};

// ---------------------------------------------------------------- picking

TEST_F(SelectionTest, HitReportsEveryLineAndSelectsTheInnermostName) {
    Knot *outer = add<Knot>(root);
    Knot *inner = namedChild(outer);
    add<Patch>(inner, kCentre, -0.5); // window depth 0.25: depth word 2^30
    const long before = redisplayCount();

    // Away from the centre on purpose, so that swapped or flipped coordinates would show in the
    // header. GLUT's y 140 is 300 - 140 = 160 from the bottom, which lies inside the quad.
    const std::string out = click(212, 140);

    EXPECT_EQ(out, header(212, 140) + countLine(1) + "  Objet 0\n" +
                       "  z = 0.5 --   L'objet a 2 parents : \n" + "    * " + id(outer) + "\n" +
                       "    * " + id(inner) + "\n" + "\n" + selectedLine(inner->getID()));
    // Four lines from the header, one for the count, two record headings, two names, one blank
    // line and the selection: 4 + 1 + 2 + 2 + 1 + 1 = 11.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11);
    EXPECT_EQ(sel->getSelectedObject(), inner->getID());
    EXPECT_EQ(redisplayCount() - before, 1);
    EXPECT_EQ(camera.redraws, 1);
    // The chain holds the outer name after the inner one; the pointer is ignored.
    EXPECT_EQ(click(1, 1), selectedLine(outer->getID()));
    // Still one redraw: the second click stepped through the stored chain and did not pick again,
    // which is also why a position over empty space could select something.
    EXPECT_EQ(camera.redraws, 1);
}

TEST_F(SelectionTest, MissReportsHeaderAndZeroAndTheNextClickPicksAgain) {
    holder(root);
    const long before = redisplayCount();

    // (20, 20) is 280 pixels from the bottom, well above the quad's top edge at 225. A miss still
    // asks for one redisplay, but prints no record and no selection line.
    EXPECT_EQ(click(20, 20), header(20, 20) + countLine(0));
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(redisplayCount() - before, 1);

    EXPECT_EQ(click(5, 290), header(5, 290) + countLine(0));
    // Two redraws for two clicks: after a miss nothing is active, so the next left click is a new
    // pick and not a step in a chain.
    EXPECT_EQ(camera.redraws, 2);
}

TEST_F(SelectionTest, NoCurrentCameraEndsAsAPickWithoutHits) {
    holder(root);
    Camera::setCurrentWindow(nullptr);
    const long before = redisplayCount();

    // With no camera to redraw, nothing is drawn in selection mode and the count is 0. The report
    // and the redisplay are those of an ordinary miss.
    EXPECT_EQ(click(), header(W / 2, H / 2) + countLine(0));
    EXPECT_EQ(camera.redraws, 0);
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(redisplayCount() - before, 1);
    // Leaving selection mode must not depend on a camera being there; if the mode stayed on, later
    // drawing would produce hit records and no pixels.
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(mode, GL_RENDER);
}

TEST_F(SelectionTest, NearestNamedRecordIsChosen) {
    struct Record {
        bool named;
        double z; // normalised device depth; the report prints z + 1
    };
    // Device depths print as z + 1, so -0.8, -0.5 and -0.7 are the 0.2, 0.5 and 0.3 of the case
    // names. In the tie, records 1 and 2 both lie at 0.3 and the earlier one wins, so the
    // comparison has to be a strict "nearer than". OpenGL closes a record when the name stack
    // changes, so two nameless entries in a row would merge into one; the table has none.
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
        // A separate selection pass over the same tree supplies the exact depth words for the
        // expected text, so no rounding of depths has to be predicted here.
        const std::vector<Hit> hits = selectHits([&] { root->traversal(-1); });
        // Fatal, because the loop below uses the hit index to look up both c.records and names.
        ASSERT_EQ(hits.size(), c.records.size());

        std::string expected = header(W / 2, H / 2) + countLine(static_cast<long>(hits.size()));
        for (std::size_t i = 0; i < hits.size(); ++i) {
            std::vector<GLuint> recordNames;
            if (c.records[i].named) {
                recordNames.push_back(static_cast<GLuint>(names[i]->getID()));
            }
            ASSERT_EQ(hits[i].names, recordNames);
            expected += recordText(static_cast<int>(i), hits[i].minDepth, recordNames);
        }
        // names holds the patch itself for a nameless record, but chosen never points at one, so
        // the identity read here is that of a holder.
        const int want = c.chosen < 0 ? -1 : names[static_cast<std::size_t>(c.chosen)]->getID();
        if (want != -1) {
            expected += selectedLine(want);
        }
        EXPECT_EQ(click(), expected);
        EXPECT_EQ(sel->getSelectedObject(), want);
    }
}

// The report follows OpenGL's order, a b c, while the chain is stored the other way round, c b a,
// with the innermost node at position 0 selected first.
TEST_F(SelectionTest, ThreeNamesPrintOutermostFirstAndClimbInnermostFirst) {
    Knot *a = add<Knot>(root);
    Knot *b = namedChild(a);
    Knot *c = namedChild(b);
    add<Patch>(c, kCentre, -0.5);

    const std::string out = click();
    EXPECT_NE(out.find("L'objet a 3 parents : \n    * " + id(a) + "\n    * " + id(b) + "\n    * " +
                       id(c) + "\n\n" + selectedLine(c->getID())),
              std::string::npos)
        << out;
    EXPECT_EQ(sel->getSelectedObject(), c->getID());

    // Positions 1, 2, 0, 1: left clicks anywhere and spaces share one step.
    const struct {
        bool space;
        Knot *expected;
    } steps[] = {{false, b}, {true, a}, {false, c}, {true, b}, {true, a}, {true, c}};
    for (const auto &s : steps) {
        SCOPED_TRACE(id(s.expected));
        const long before = redisplayCount();
        // The click lands at (3, 297), over empty space: while something is selected, a left click
        // steps just as a space does, wherever the pointer is. With three names the position runs
        // 1, 2, 0 and round again.
        EXPECT_EQ(s.space ? key(' ') : click(3, 297), selectedLine(s.expected->getID()));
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
        // With one name the step wraps from position 0 to 0. The selection is unchanged, yet the
        // line is printed and a redisplay requested as for any other step.
        EXPECT_EQ(space ? key(' ') : click(), selectedLine(h->getID()));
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
    click();                                       // c, position 0
    EXPECT_EQ(key(' '), selectedLine(b->getID())); // position 1

    // Two separate things are followed from here on: whether a selection is active, which the
    // release ends, and the stored chain with its position, which it leaves alone. Position 1 is
    // still remembered when the pick below misses.
    long before = redisplayCount();
    EXPECT_EQ(release(), "OBJET DESELECTIONNE\n");
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(redisplayCount() - before, 1);
    EXPECT_EQ(release(), ""); // nothing selected any more
    EXPECT_EQ(key(' '), "");  // released: space needs an active selection

    // A pick that misses prints no release line afterwards, as nothing is selected, but it does
    // let space work again. Space then goes on from the remembered position, 1 to 2, which is node
    // a.
    EXPECT_EQ(click(10, 10), header(10, 10) + countLine(0));
    EXPECT_EQ(sel->getSelectedObject(), -1);
    EXPECT_EQ(release(), "");                      // a missed pick has nothing to release
    EXPECT_EQ(key(' '), selectedLine(a->getID())); // position 2 of the old chain

    // Needed before the next click: the space above made a active, and a left click would then
    // climb the chain and not pick.
    release();
    EXPECT_EQ(click().substr(0, header(W / 2, H / 2).size()), header(W / 2, H / 2));
    EXPECT_EQ(sel->getSelectedObject(), c->getID());
    EXPECT_EQ(key(' '), selectedLine(b->getID())); // a new pick starts at position 0
}

TEST_F(SelectionTest, PickProjectionDuringRedrawAndCallerStateAfter) {
    // A perspective in full double precision, with a skew, so that a copy
    // through OpenGL's single-precision stack would show.
    const double fov = 0.9, aspect = double(W) / H, zn = 0.3, zf = 40.0;
    // For an angle of 0.9 this is 1 / tan(0.45), about 2.07. The matrix below is the usual
    // perspective in column order, with element 11 at -1 and the depth terms in 10 and 14; element
    // 4 is the skew.
    const double g = 1.0 / std::tan(fov / 2);
    Matrix host(16, 0.0);
    host[0] = g / aspect, host[4] = 0.1234567890123, host[5] = g;
    host[10] = (zf + zn) / (zn - zf), host[11] = -1.0, host[14] = 2 * zf * zn / (zn - zf);

    // The window centre's neighbourhood, two opposite corners and a point near the lower left. At
    // the corners part of the 20 pixel region falls outside the window, and the pick matrix must
    // still be the plain one for that position.
    const struct { int x, y; } clicks[] = {{212, 140}, {0, 0}, {399, 299}, {37, 250}};
    for (const auto &at : clicks) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        freshSelection();
        std::copy(host.begin(), host.end(), camera.getProjection());
        // The host's own projection is current, one level down its stack.
        glMatrixMode(GL_PROJECTION);
        // Loaded first and pushed afterwards, so the stack is two deep with the host's matrix on
        // top. A pick that pops once too often or leaves an extra level behind is then noticed by
        // the depth check.
        glLoadMatrixd(host.data());
        glPushMatrix();
        // What the stack hands back after the load, which may differ from host in the last digits.
        // The restored projection is compared with this value, and the caller's storage with host
        // itself.
        Matrix current(16);
        glGetDoublev(GL_PROJECTION_MATRIX, current.data());

        Matrix pick(16);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Builds the expected pick matrix with the same calls in the same order: a 20 by 20 region
        // round (x, H - y), then the host's projection on its right. It sits on a level of its
        // own, so popping it leaves current on top again.
        glPushMatrix();
        glLoadIdentity();
        gluPickMatrix(at.x, H - at.y, 20.0, 20.0, viewport);
        glMultMatrixd(host.data());
        glGetDoublev(GL_PROJECTION_MATRIX, pick.data());
        glPopMatrix();

        const long before = redisplayCount();
        click(at.x, at.y);

        // During the redraw both places must hold the pick matrix: the current projection, and the
        // caller's storage for cameras that load their projection from there.
        expectMatrix(read(camera.seenCurrent), pick, "current projection in redraw");
        expectMatrix(read(camera.seenStorage), pick, "caller's storage in redraw");
        // A bitwise check that the storage was put back from a double-precision copy. The element
        // check after it adds no strictness but says which element differs.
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

        // Undoes the push from the start of this round and resets the bottom level, so that the
        // next position begins with the stack one deep and the model-view matrix current.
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
        // Half the region on each side decides. At x 92 the quad's edge is 8 away: a width of 5
        // reaches 94.5 and misses, 40 reaches 112 and hits, and the default 20 reaches 102. From x
        // 88 the default reaches 98 and misses. Vertically, GLUT's y 67 is 233 from the bottom, 8
        // above the edge at 225.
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
        // At y 0 the 2 pixel region is centred on 300 and spans 299 to 301. That touches topRow,
        // which starts at 299.2, but not belowTop, which ends at 298.8; centred on 299 it would
        // reach both.
        Knot *h = holder(root, c.rect);
        // Changing the region only affects later picks, so it must print nothing and request no
        // redisplay. Cases with dx 0 skip the call and test the size a new Selection starts with.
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

TEST_F(SelectionTest, HitBufferHoldsExactly1024Words) {
    // Records of one name take four words: 256 fill the buffer, 257 overflow.
    for (int records : {256, 257, 400}) {
        SCOPED_TRACE(records);
        newScene();
        freshSelection();
        Knot *last = nullptr;
        for (int i = 0; i < records; ++i) {
            // The last record is made the nearest, so the right choice in the 256 case lies in the
            // final four words of the buffer. A reader that stopped one record early would select
            // another node.
            last = holder(root, kCentre, i + 1 == records ? -0.9 : -0.5);
        }
        const long before = redisplayCount();
        const std::string out = click();
        EXPECT_EQ(redisplayCount() - before, 1);
        // A record is three header words plus its names, here 3 + 1 = 4, and 256 x 4 = 1024 fits
        // exactly. One more record makes OpenGL return -1, and then the report ends after the
        // count and nothing is selected, although the buffer is full of usable records.
        if (records == 256) {
            EXPECT_NE(out.find(countLine(256)), std::string::npos);
            EXPECT_NE(out.find("  Objet 255\n"), std::string::npos);
            EXPECT_EQ(out.substr(out.size() - selectedLine(last->getID()).size()),
                      selectedLine(last->getID()));
            EXPECT_EQ(sel->getSelectedObject(), last->getID());
        } else {
            EXPECT_EQ(out, header(W / 2, H / 2) + countLine(-1));
            EXPECT_EQ(sel->getSelectedObject(), -1);
        }
    }
}

TEST_F(SelectionTest, PicksThatSelectNothingKeepTheEarlierChain) {
    const struct {
        const char *name;
        std::function<void(Knot *)> build;
        long hits;
    } cases[] = {
        {"overflow",
         [&](Knot *r) {
             // 300 records of four words need 1200, more than the 1024 of the buffer.
             for (int i = 0; i < 300; ++i) {
                 holder(r);
             }
         },
         -1},
        {"only a nameless record", [&](Knot *r) { add<Patch>(r, kCentre, -0.5, SG_NODE); }, 1},
        {"nothing hit", [](Knot *) {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        freshSelection();
        // Prepares a Selection whose chain is b, a at position 0 and then releases it, so that the
        // click after the scene change is a pick and not a step.
        Knot *a = add<Knot>(root);
        Knot *b = namedChild(a);
        add<Patch>(b, kCentre, -0.5);
        click(); // b, position 0
        release();

        newScene();
        c.build(root);
        const std::string out = click();
        // Only the beginning is compared, because the nameless case goes on with a record while
        // the miss does not. The overflow case gets a full comparison below, as nothing may follow
        // its count.
        EXPECT_EQ(out.substr(0, header(W / 2, H / 2).size() + countLine(c.hits).size()),
                  header(W / 2, H / 2) + countLine(c.hits));
        EXPECT_EQ(out.find("OBJET SELECTIONNE"), std::string::npos) << out;
        if (c.hits == -1) {
            EXPECT_EQ(out, header(W / 2, H / 2) + countLine(-1));
        }
        EXPECT_EQ(sel->getSelectedObject(), -1);
        // The chain from the earlier scene answers: position 0 moves to 1, which is a, and the
        // next space wraps round to b. Had the failed pick cleared or replaced the chain, these
        // lines would be missing or different.
        EXPECT_EQ(key(' '), selectedLine(a->getID()));
        EXPECT_EQ(key(' '), selectedLine(b->getID()));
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
        // Each whole record takes three words plus its names. For {1, 5} the first tail record
        // ends at 1016 + 4 = 1020, leaving four words for a record that needs eight. {3, 1} ends
        // at 1022 and {4, 2} at 1023, so there even the header does not fit.
        std::vector<int> tail; // name counts of the records after them
    } cases[] = {
        {"count word claims more names than remain", {1, 5}}, // 1020: 3 header words, 1 name
        {"header cut after its depth words", {3, 1}},         // 1022: 2 header words
        {"count word is the last word", {4, 2}},              // 1023: the count alone
    };
    // The 254 equal records and the first of the tail; the second tail record is the one cut
    // short.
    const int complete = 255;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> counts(254, 1);
        counts.insert(counts.end(), c.tail.begin(), c.tail.end());

        newScene();
        freshSelection();
        // Large enough for the 400 records written below, 1600 words, so this second buffer does
        // not overflow and its count comes back as 400.
        std::vector<GLuint> other(1 << 16);
        GLint kept = 0;
        // With no root the camera adds no records of its own, and the buffer's contents are
        // exactly those that the hook below draws.
        camera.root = nullptr;
        camera.before = [&] {
            // Names count up from 5000 and the first 254 records have one each, so record 7
            // carries 5007. It is also drawn nearest, well inside the part of the buffer that is
            // whole.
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
            // Returning to render mode closes the pick's buffer and yields -1 for its overflow.
            // The switch is also required, since OpenGL refuses glSelectBuffer while selection
            // mode is on. After this the mode is entered again with the other buffer, and the
            // pick's own closing call receives that buffer's count.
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
        // The hook captured locals of this loop round by reference, so it must be removed before
        // they go out of scope.
        camera.before = nullptr;
        EXPECT_EQ(kept, -1) << "the pick's own buffer did not overflow";

        // The report prints the count OpenGL returned, 400, while the records listed stop at the
        // last whole one, index 254. Reading further would mean taking words past the 1024 as
        // names.
        EXPECT_NE(out.find(countLine(400)), std::string::npos);
        const std::string lastWhole = "  Objet " + std::to_string(complete - 1) + "\n";
        EXPECT_NE(out.find(lastWhole), std::string::npos);
        EXPECT_EQ(out.find("  Objet " + std::to_string(complete) + "\n"), std::string::npos);
        // Record 7 is the nearest; its one name is 5007.
        EXPECT_EQ(out.substr(out.size() - selectedLine(5007).size()), selectedLine(5007));
        EXPECT_EQ(sel->getSelectedObject(), 5007);
    }
}

// ---------------------------------------------------- inputs that do nothing

TEST_F(SelectionTest, UnlistedInputsDoNothingInEveryState) {
    Knot *a = add<Knot>(root);
    Knot *b = namedChild(a);
    add<Patch>(b, kCentre, -0.5);
    std::vector<Knot *> all{a, b};

    const struct {
        const char *name;
        // Mode keys go in before any click, which works because the mode can be set with nothing
        // selected.
        std::string modeKey; // pressed first
        int clicks;          // 0 none, 1 a pick on the node, 2 ... then release,
                             // 3 ... then a missed pick, 4 only a missed pick
    } states[] = {
        {"nothing selected", "", 0},        {"pick missed, no chain", "", 4},
        {"selected, translation", "", 1},   {"selected, rotation", "r", 1},
        {"selected, scale", "h", 1},        {"released, translation", "", 2},
        {"released, rotation", "r", 2},     {"released, scale", "h", 2},
        {"pick missed, chain kept", "", 3},
    };
    enum Kind { Mouse, Key, Special };
    struct Input {
        std::string name;
        Kind kind;
        int a, b;
        // States (index bits) in which it does nothing; ~0 for all.
        unsigned states;
    };
    const unsigned all_states = ~0u;
    // The bits are indices into states: 0 and 1 have no chain, 5 to 7 are released, and 8 is a
    // miss with the chain kept. Bits 2 to 4, where an object is selected, are left out. Adding or
    // reordering states means changing these masks too.
    const unsigned unselected =
        (1u << 0) | (1u << 1) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8);
    std::vector<Input> inputs = {
        {"left up", Mouse, GLUT_LEFT_BUTTON, GLUT_UP, all_states},
        {"right up", Mouse, GLUT_RIGHT_BUTTON, GLUT_UP, all_states},
        {"middle down", Mouse, GLUT_MIDDLE_BUTTON, GLUT_DOWN, all_states},
        {"middle up", Mouse, GLUT_MIDDLE_BUTTON, GLUT_UP, all_states},
        {"wheel 3", Mouse, 3, GLUT_DOWN, all_states},
        {"wheel 4", Mouse, 4, GLUT_DOWN, all_states},
        {"button -1", Mouse, -1, GLUT_DOWN, all_states},
        {"button 255", Mouse, 255, GLUT_DOWN, all_states},
        {"left state 2", Mouse, GLUT_LEFT_BUTTON, 2, all_states},
        {"left state -1", Mouse, GLUT_LEFT_BUTTON, -1, all_states},
        {"right state -1", Mouse, GLUT_RIGHT_BUTTON, -1, all_states},
        {"right down", Mouse, GLUT_RIGHT_BUTTON, GLUT_DOWN, unselected},
        {"space", Key, ' ', 0, (1u << 0) | (1u << 1) | (1u << 5) | (1u << 6) | (1u << 7)},
        {"+ in scale mode, released", Key, '+', 0, 1u << 7},
        {"- in scale mode, released", Key, '-', 0, 1u << 7},
    };
    // Neighbours and near misses of the real commands, control codes, and values above 127, which
    // must not be mistaken for a command through a sign or a dropped bit.
    for (int k :
         std::initializer_list<int>{'S',  's',  'x', 'X', 'Y', 'z', 'Z',  'b',  '=',  '*', '_',
                                    '\t', '\r', 0,   27,  127, 128, 0xC1, 0xE1, 0xE8, 254, 255}) {
        inputs.push_back({"key " + std::to_string(k), Key, k, 0, all_states});
    }
    // The six arrow and page codes run from 100 to 105 in GLUT, so 99 and 106 test just outside
    // both ends. The last entry is the smallest int, written as a subtraction because its positive
    // counterpart does not fit an int.
    for (int k : {GLUT_KEY_F1, GLUT_KEY_F12, GLUT_KEY_HOME, GLUT_KEY_END, GLUT_KEY_INSERT, 0, 1, 99,
                  106, 109, 255, 1000, -1, -100, -2147483647 - 1}) {
        inputs.push_back({"special " + std::to_string(k), Special, k, 0, all_states});
    }
    for (int k : kArrows) {
        inputs.push_back({"arrow " + std::to_string(k), Special, k, 0, unselected});
    }

    // Rebuilds a state from nothing: a new root with the same two nodes below it, a new Selection,
    // then the mode keys and the clicks. The clicks build on one another, so 3 means a pick, a
    // release and a miss; 4 is the exception and returns after a lone miss.
    auto enter = [&](const auto &s) {
        newScene();
        root->addChild(a);
        freshSelection();
        CoutCapture quiet;
        for (char m : s.modeKey) {
            sel->keyPressed(static_cast<unsigned char>(m), 0, 0);
        }
        if (s.clicks == 4) {
            sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 5, 5, camera.getProjection());
            return;
        }
        if (s.clicks >= 1) {
            sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, W / 2, H / 2, camera.getProjection());
        }
        if (s.clicks >= 2) {
            sel->mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0, camera.getProjection());
        }
        if (s.clicks >= 3) {
            sel->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 5, 5, camera.getProjection());
        }
    };

    for (std::size_t si = 0; si < std::size(states); ++si) {
        const auto &s = states[si];
        // What a space press does in this state, to see that the state survived.
        enter(s);
        // Taken once per state as a reference. For a selected or chain-kept state it is the line
        // for a, the second position; with no chain, or after a release, it is empty.
        const std::string probe = key(' ');
        for (const Input &in : inputs) {
            // Skips the pairs in which the input does have an effect. Space, for instance, is not
            // tried in state 8, where it resumes the kept chain.
            if ((in.states & (1u << si)) == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(s.name) + " / " + in.name);
            // Set up again for each input, because the probe at the end of the previous round is
            // itself a space press and may have moved the chain.
            enter(s);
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
            EXPECT_EQ(camera.redraws, redraws);
            // The comparison walks the nodes and their matrices in the order they were stored
            // above, so one running index is enough; both loops have to keep the same order.
            std::size_t m = 0;
            for (Knot *n : all) {
                EXPECT_EQ(read(n->getTranslation()), matrices[m++]);
                EXPECT_EQ(read(n->getRotation()), matrices[m++]);
                EXPECT_EQ(read(n->getScale()), matrices[m++]);
            }
            // Catches changes that show neither in the output nor in the matrices: an input that
            // had moved the chain or ended the selection would alter what this space prints.
            EXPECT_EQ(key(' '), probe);
        }
    }
}

// ------------------------------------------------------- modes and speeds

TEST_F(SelectionTest, PlusAndMinusChangeAndPrintTheSpeeds) {
    auto trans = [](const char *v) { return std::string("vitesse translation = ") + v + "\n"; };
    auto rot = [](const char *v) { return std::string("vitesse rotation = ") + v + "\n"; };
    // From 0.1 a minus would reach 0, and the speed stays as it is. After two steps up and three
    // down, single-precision rounding leaves 1.49012e-08 instead of 0, which is accepted; a
    // further minus would go below zero, so the same value is printed again. The last case shows
    // that each mode keeps its own speed.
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
         "ROTATION\n" + rot("0.2") + rot("0.3") + rot("0.2") + rot("0.1") + rot("1.49012e-08") +
             rot("1.49012e-08")},
        {"- at the default rotation stays", "r-", "ROTATION\n" + rot("0.1")},
        {"the two speeds are apart", "++r+t-",
         trans("0.2") + trans("0.3") + "ROTATION\n" + rot("0.2") + "TRANSLATION\n" + trans("0.2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSelection();
        const long before = redisplayCount();
        EXPECT_EQ(keys(c.keys), c.expected);
        // Speeds and modes do not alter the picture, so no redisplay is requested.
        EXPECT_EQ(redisplayCount(), before);
    }
}

TEST_F(SelectionTest, ModeKeysWorkUnselectedAndSurviveReleaseAndPick) {
    const struct {
        unsigned char key;
        const char *line;
        int matrix; // 0 translation, 1 rotation, 2 scale
    } cases[] = {{'T', "TRANSLATION\n", 0}, {'t', "TRANSLATION\n", 0}, {'R', "ROTATION\n", 1},
                 {'r', "ROTATION\n", 1},    {'H', "SCALE\n", 2},       {'h', "SCALE\n", 2}};
    // Indexed by the matrix the case is about: 'r' before a translation key, 'h' before rotation,
    // 't' before scale. Without this, the translation keys would pass even if they did nothing, as
    // that is the starting mode.
    const unsigned char other[] = {'r', 'h', 't'}; // a mode other than each case's
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        newScene();
        freshSelection();
        Knot *h = holder(root);
        keys(std::string(1, char(other[c.matrix])));
        const long before = redisplayCount();
        EXPECT_EQ(key(c.key), c.line);
        EXPECT_EQ(redisplayCount(), before);

        // Presses one arrow and reports which of the three matrices it altered, in the order
        // translation, rotation, scale. The mode is thus observed through its effect and not
        // through the printed line.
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
        std::vector<bool> expected(3, false);
        expected[static_cast<std::size_t>(c.matrix)] = true;
        click();
        EXPECT_EQ(changed(), expected);
        release();
        click();
        EXPECT_EQ(changed(), expected) << "after release and a new pick";
    }
}

// ---------------------------------------------------------- transformations

TEST_F(SelectionTest, ArrowAndPageKeysComposeTheTableOperands) {
    // Element 12, 13 or 14 for a shift along x, y or z. A single move starts from the identity, so
    // the step arrives unchanged and needs no extra rounding.
    auto moved = [](int element, double by) {
        Matrix m = identity();
        m[static_cast<std::size_t>(element)] = by;
        return m;
    };
    // The factors are doubles, but the result comes back from a single-precision stack, hence the
    // rounding of each one.
    auto scaled = [](double sx, double sy, double sz) {
        Matrix m = identity();
        m[0] = f(sx), m[5] = f(sy), m[10] = f(sz);
        return m;
    };
    const double w = kStep;
    // Signs are not uniform across modes: page up moves by +z in translation but turns by a
    // negative angle about Z in rotation. LEFT and RIGHT turn about Y, UP and DOWN about X. The
    // raised speeds are summed in float, step by step as the keys do, because 0.3 written directly
    // would differ in the last bits.
    const struct {
        const char *name;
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
        // Before the click, so that the redisplay counted below belongs to the transforming key
        // alone.
        keys(c.mode);
        click();
        const long before = redisplayCount();
        EXPECT_EQ(c.special != 0 ? special(c.special) : key(c.key), "");
        EXPECT_EQ(redisplayCount() - before, 1);
        // In the order of the table's matrix column, so the index tells which one should have
        // changed; the other two must still be the exact identity.
        double *const targets[] = {h->getTranslation(), h->getRotation(), h->getScale()};
        for (int i = 0; i < 3; ++i) {
            expectMatrix(read(targets[i]), i == c.matrix ? c.expected : identity(),
                         i == 0   ? "translation"
                         : i == 1 ? "rotation"
                                  : "scale");
        }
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
    // Two presses to the right, one up and one page down: about 0.2, 0.1 and -0.1. The turns and
    // scales of the node are still the identity here, so this shows the sum alone.
    t[12] = double(0.1f + 0.1f), t[13] = kStep, t[14] = -kStep;
    expectMatrix(read(h->getTranslation()), t, "translation");

    // Scale + then RIGHT then -: each factor on the left of the last.
    key('h');
    key('+');
    special(GLUT_KEY_RIGHT);
    key('-');
    Matrix s = identity();
    // Left in full double precision, unlike the table above, since product rounds the factors when
    // it loads them.
    auto diag = [](double x, double y, double z) {
        Matrix m = identity();
        m[0] = x, m[5] = y, m[10] = z;
        return m;
    };
    // Each new factor goes on the left, in the order the keys were pressed. The x entry becomes
    // 1.1 x 1.1 x 0.9, about 1.089, and y and z become 1.1 x 0.9 = 0.99; the closing check
    // confirms that RIGHT touched x alone.
    s = product(diag(kUp, kUp, kUp), s);
    s = product(diag(kUp, 1, 1), s);
    s = product(diag(kDown, kDown, kDown), s);
    expectMatrix(read(h->getScale()), s, "scale");
    EXPECT_NE(s[0], s[5]);
}

TEST_F(SelectionTest, RotationsDoNotCommute) {
    const double w = kStep;
    // The second key's turn stands on the left of the product, so it acts about the parent's axis.
    // X then Z takes the y axis to (0, cos, sin) and then to (-sin cos, cos cos, sin), the values
    // listed; the other order moves the mixed term to z.
    const struct {
        const char *name;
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
    // Guards the table itself: if the two products were equal, the test could not tell the orders
    // apart.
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
        // Elements 4 to 6 are the image of the y axis. These closed forms do not pass through
        // OpenGL, so they would notice a factor order that was wrong in product as well; the
        // tolerance allows for single precision.
        EXPECT_NEAR(r[4], c.yx, 1e-6);
        EXPECT_NEAR(r[5], c.yy, 1e-6);
        EXPECT_NEAR(r[6], c.yz, 1e-6);
    }
}

TEST_F(SelectionTest, TurnPivotsAboutTheNodesOwnOrigin) {
    Knot *h = add<Knot>(root);
    add<Patch>(h, kCentre, -0.5);
    add<Dots>(h);
    click();
    // The node is moved first and turned afterwards. Were the turn applied on the outside, the
    // translation would be swung round the parent's origin along with it.
    for (int i = 0; i < 3; ++i) {
        special(GLUT_KEY_RIGHT);
    }
    key('r');
    special(GLUT_KEY_PAGE_DOWN);
    special(GLUT_KEY_PAGE_DOWN);

    const double tx = double(float(float(0.1f + 0.1f) + 0.1f));
    Matrix t = identity();
    t[12] = tx;
    expectMatrix(read(h->getTranslation()), t, "translation");
    const Matrix r = read(h->getRotation());
    // The bottom row and the translation column. Any value here would mean that the turn had
    // absorbed part of the move.
    for (int i : {3, 7, 11, 12, 13, 14}) {
        EXPECT_EQ(r[static_cast<std::size_t>(i)], 0.0) << i;
    }

    std::vector<FeedbackVertex> points;
    for (const Primitive &p : feedback([&] { root->traversal(-1); })) {
        // The node's quad arrives as a polygon, so filtering on points leaves the two marks of
        // Dots, in the order they were drawn.
        if (p.kind == GL_POINT_TOKEN) {
            points.push_back(p.vertices[0]);
        }
    }
    ASSERT_EQ(points.size(), 2u);
    const double a = 2 * kStep;
    // The origin mark shows the move alone: (0.3 + 1) x 200 = 260 across and 150 up. The second
    // mark, half a unit along x and turned by 0.2, lands near 358.0 and 164.9.
    EXPECT_NEAR(points[0].x, (tx + 1) * W / 2, 1e-3);
    EXPECT_NEAR(points[0].y, H / 2.0, 1e-3);
    EXPECT_NEAR(points[1].x, (tx + 0.5 * std::cos(a) + 1) * W / 2, 1e-3);
    EXPECT_NEAR(points[1].y, (0.5 * std::sin(a) + 1) * H / 2, 1e-3);
}

TEST_F(SelectionTest, KeysForADestroyedNodeDoNothing) {
    // Owned by the test and not through add, because it has to be destroyed while the Selection
    // still holds its identity.
    auto doomed = std::make_unique<Knot>();
    root->addChild(doomed.get());
    add<Patch>(doomed.get(), kCentre, -0.5);
    click();
    ASSERT_EQ(sel->getSelectedObject(), doomed->getID());
    doomed.reset();
    camera.root = nullptr; // the root still lists it

    for (const char *mode : {"t", "r", "h"}) {
        SCOPED_TRACE(mode);
        key(static_cast<unsigned char>(mode[0]));
        const long before = redisplayCount();
        for (int k : kArrows) {
            EXPECT_EQ(special(k), "");
        }
        // Plus and minus act on the node in scale mode alone; in the other two modes they print a
        // speed, so they cannot be expected to stay silent there.
        if (mode[0] == 'h') {
            EXPECT_EQ(keys("+-"), "");
        }
        EXPECT_EQ(redisplayCount(), before);
    }
}

// ---------------------------------------------------------------- help

TEST_F(SelectionTest, HelpPrintsTheFixedBlock) {
    // The block is compared byte for byte, including the accented single-byte letters and the
    // space after the last command.
    const std::string rule(81, '=');
    const std::vector<std::string> lines = {
        rule,
        "",
        "  - Cliquez sur un objet pour le selectionner",
        "  - Cliquez \xE0 nouveau sur l'objet pour remonter son arborescence dasn la sc\xE8ne",
        "  - Cliquez avec le bouton droit pour le d\xE9selectionner",
        "",
        "  - Mouvements :",
        "      Rotation : R",
        "       * Axe X : LEFT/RIGHT",
        "       * Axe Y : UP/DOWN",
        "       * Axe Z : PAGE UP / PAGE DOWN",
        "      Translation : T",
        "       * Axe X : UP/DOWN",
        "       * Axe Y : LEFT/RIGHT",
        "       * Axe Z : PAGE UP / PAGE DOWN",
        "",
        "  - Augmenter/Diminuer le pas de d\xE9palcement : +/-",
        "",
        "  - Recapitulatif des commandes : H ",
        rule,
    };
    std::string block;
    for (const std::string &l : lines) {
        block += l + "\n";
    }
    // Checks on the table above rather than on Selection: an edit that drops a line or turns an
    // accented letter into two bytes fails here, before any output is compared.
    ASSERT_EQ(lines.size(), 20u);
    ASSERT_EQ(block.size(), 675u);

    Knot *h = holder(root);
    const struct {
        const char *name;
        std::function<std::string()> run;
        int blocks;
    } cases[] = {
        {"a", [&] { return key('a'); }, 1},
        {"A", [&] { return key('A'); }, 1},
        {"printHelp",
         [&] {
             CoutCapture out;
             sel->printHelp();
             return out.text();
         },
         1},
        {"a twice", [&] { return keys("aa"); }, 2},
        {"printHelp then A",
         [&] {
             // One capture covers both calls, so the test also sees that nothing is printed
             // between the two blocks.
             CoutCapture out;
             sel->printHelp();
             sel->keyPressed('A', 0, 0);
             return out.text();
         },
         2},
    };
    // Whatever the state: fresh, then selected in rotation mode with a raised speed.
    for (int state = 0; state < 2; ++state) {
        // The second round sets rotation mode and raises its speed once, to 0.2, then selects h.
        // The cases run again unchanged, as help must not depend on any of it.
        if (state == 1) {
            keys("r+");
            click();
            ASSERT_EQ(sel->getSelectedObject(), h->getID());
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (state ? ", selected" : ", fresh"));
            const long before = redisplayCount();
            std::string expected;
            for (int i = 0; i < c.blocks; ++i) {
                expected += block;
            }
            EXPECT_EQ(c.run(), expected);
            EXPECT_EQ(redisplayCount(), before);
            EXPECT_EQ(sel->getSelectedObject(), state ? h->getID() : -1);
        }
    }
    // Proof that the help keys left mode and speed alone: the press still acts on rotation and
    // goes from 0.2 to 0.3.
    EXPECT_EQ(keys("+"), "vitesse rotation = 0.3\n");
}

} // namespace
