// SPDX-License-Identifier: MIT
// A reference model of Selection's state machine and a driver that plays
// events into a real Selection over a small real scene and compares, after
// each event, the console output, the redisplay requests, the selected
// identity, the node matrices and the model's invariants. The truth of a
// pick comes from a selection-mode pass of our own over the same scene at the
// same position. Free of GoogleTest, so the fuzzer shares it with the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.h"
#include "cout_redirect.h"
#include "gl_query.h"
#include "pick_pass.h"
#include "window.h"
#include <scenepick/Camera.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace expected {

namespace console = testing_gl::console;
using testing_gl::Hit;

constexpr int kWidth = testing_gl::kWindowWidth; // the window the driver assumes
constexpr int kHeight = testing_gl::kWindowHeight;
constexpr std::size_t kHitWords = 1024; // what the library's first hit buffer holds

// Pick regions a host might set, as {width, height}: the default, thin,
// one pixel, wide, then sizes the library refuses (zero and negative ones,
// which GLU ignores, NaN, infinite, finer than a thousandth of a pixel),
// then the finest and a vast one that it takes.
constexpr double kPickRegions[][2] = {
    {20, 20},
    {5, 8},
    {1, 1},
    {80, 60},
    {0, 0},
    {-5, 3},
    {-5, -5},
    {0, 20},
    {std::numeric_limits<double>::quiet_NaN(), 20},
    {20, std::numeric_limits<double>::infinity()},
    {-std::numeric_limits<double>::infinity(), 5},
    {1e-308, 1e-308},
    {1e-4, 30},
    {1e-3, 1e-3},
    {3, 1e300},
};
constexpr std::size_t kPickRegionCount = std::size(kPickRegions);

// Mesa 22's selection mode keeps about 46 bytes for good per glBegin/glEnd
// pair (the soak showed it; vertex arrays keep nothing), so squares are
// drawn from a vertex array.
inline void drawSquare(float x0, float y0, float x1, float y1, float z) {
    const float corners[] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, corners);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// A flat square, offset in its holder's frame, that draws its own children.
class Quad : public Knot {
public:
    Quad(float size, float ox, float oy, float oz) : size(size), ox(ox), oy(oy), oz(oz) {
        setNodeType(SG_GEOMETRY);
    }
    int traversal(int s) override {
        const float h = size / 2.0f;
        drawSquare(ox - h, oy - h, ox + h, oy + h, oz);
        return Knot::traversal(s);
    }

private:
    float size, ox, oy, oz;
};

// root -> T1 -> G1 -> T2 -> G2 -> T3 -> G3 nests three names; T4 holds two
// geometries in one place at two depths; G6 hangs from the root itself.
struct Scene {
    Scene() {
        auto add = [&](std::unique_ptr<Knot> n) {
            nodes.push_back(std::move(n));
            return nodes.back().get();
        };
        root = add(std::make_unique<scenepick::SGRoot>());
        Knot *t1 = add(std::make_unique<scenepick::SGTransform>());
        Knot *g1 = add(std::make_unique<Quad>(1.0f, 0.0f, 0.0f, 0.0f));
        Knot *t2 = add(std::make_unique<scenepick::SGTransform>());
        Knot *g2 = add(std::make_unique<Quad>(0.6f, 0.0f, 0.0f, 0.0f));
        Knot *t3 = add(std::make_unique<scenepick::SGTransform>());
        Knot *g3 = add(std::make_unique<Quad>(0.4f, 0.0f, 0.0f, 0.0f));
        Knot *t4 = add(std::make_unique<scenepick::SGTransform>());
        Knot *g4 = add(std::make_unique<Quad>(0.8f, 0.0f, 0.0f, 1.0f));
        Knot *g5 = add(std::make_unique<Quad>(0.5f, 0.2f, 0.1f, -1.0f));
        Knot *g6 = add(std::make_unique<Quad>(0.5f, 0.0f, -1.0f, 2.0f));
        root->addChild(t1);
        t1->addChild(g1);
        g1->addChild(t2);
        t2->addChild(g2);
        g2->addChild(t3);
        t3->addChild(g3);
        root->addChild(t4);
        t4->addChild(g4);
        t4->addChild(g5);
        root->addChild(g6);
        place(t1, -1.0, 0.3, 0.0);
        place(t2, 0.3, 0.2, 0.5);
        place(t3, 0.2, -0.2, 0.5);
        place(t4, 1.0, -0.3, 0.0);
        double *r = t4->getRotation();
        r[0] = r[5] = std::cos(0.5);
        r[1] = std::sin(0.5);
        r[4] = -std::sin(0.5);
    }
    static void place(Knot *n, double x, double y, double z) {
        n->getTranslation()[12] = x;
        n->getTranslation()[13] = y;
        n->getTranslation()[14] = z;
    }
    bool alive(int id) const {
        return std::any_of(nodes.begin(), nodes.end(),
                           [id](const auto &n) { return n->getID() == id; });
    }

    std::vector<std::unique_ptr<Knot>> nodes; // Owned; the host's duty.
    Knot *root = nullptr;
};

// Draws a nameless square near the viewer, then the scene as a host's
// display would, with the identity the host last read from Selection.
class ModelCamera : public Camera {
public:
    void redraw() override {
        drawSquare(-0.9f, 0.6f, -0.3f, 1.2f, 5.0f);
        if (root != nullptr) {
            root->traversal(selected);
        }
    }
    Knot *root = nullptr; // Not owned.
    int selected = Knot::kNoSelection;
};

// Makes the scene's view (x in [-2, 2], y in [-1.5, 1.5]) OpenGL's
// projection and keeps it as the one the camera hands to picks.
inline void takeView(Camera &camera) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2.0, 2.0, -1.5, 1.5, -10.0, 10.0);
    glGetDoublev(GL_PROJECTION_MATRIX, camera.getProjection());
    glMatrixMode(GL_MODELVIEW);
}

struct Event {
    // Run: `count` presses of key `a` in a row.
    enum Kind { Mouse, Key, Special, Rebuild, Region, Run } kind;
    int a = 0, b = 0; // button and state; key; special key; region index
    int x = 0, y = 0;
    bool noProjection = false; // Mouse: the host passes no projection.
    int count = 0;
    std::string describe() const {
        std::ostringstream o;
        switch (kind) {
        case Mouse:
            o << "mouse button " << a << " state " << b << " at " << x << "," << y
              << (noProjection ? " without a projection" : "");
            break;
        case Key: o << "key " << a; break;
        case Special: o << "special " << a; break;
        case Rebuild: o << "host rebuilds the scene"; break;
        case Region: o << "region " << kPickRegions[a][0] << " x " << kPickRegions[a][1]; break;
        case Run: o << count << " presses of key " << a; break;
        }
        return o.str();
    }
};

// The events of a random stream: every button and state, all 256
// characters and every special key, with invalid codes mixed in, and the
// command keys and picks made common enough to reach every state.
inline Event randomEvent(std::mt19937 &rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Event e{Event::Key};
    const int kind = pick(1000);
    if (kind == 0) {
        e.kind = Event::Rebuild;
    } else if (kind < 3) {
        e.kind = Event::Region;
        e.a = pick(static_cast<int>(kPickRegionCount));
    } else if (kind < 5) {
        e.kind = Event::Run;
        e.a = pick(2) == 0 ? '+' : '-';
        e.count = 1 + pick(2000);
    } else if (kind < 380) {
        static const int buttons[] = {GLUT_LEFT_BUTTON,
                                      GLUT_LEFT_BUTTON,
                                      GLUT_LEFT_BUTTON,
                                      GLUT_MIDDLE_BUTTON,
                                      GLUT_RIGHT_BUTTON,
                                      GLUT_RIGHT_BUTTON,
                                      3,
                                      -1,
                                      1000};
        static const int states[] = {GLUT_DOWN, GLUT_DOWN, GLUT_UP, 2, -1};
        // Where the scene's squares start, in GLUT window coordinates, so
        // that most clicks land on or near one.
        static const int spots[][2] = {{100, 120}, {130, 100}, {150, 120}, {300, 180},
                                       {320, 170}, {200, 250}, {140, 60}};
        e.kind = Event::Mouse;
        e.a = buttons[pick(9)];
        e.b = states[pick(5)];
        e.noProjection = pick(50) == 0;
        if (pick(3) == 0) {
            e.x = pick(kWidth + 40) - 20;
            e.y = pick(kHeight + 40) - 20;
        } else {
            const int *at = spots[pick(7)];
            e.x = at[0] + pick(61) - 30;
            e.y = at[1] + pick(61) - 30;
        }
    } else if (kind < 700) {
        static const char commands[] = "TtRrHh+-+-+-Aa    ";
        e.a = pick(2) == 0 ? pick(256) : static_cast<unsigned char>(commands[pick(19)]);
    } else {
        static const int invalid[] = {-1, 0, 1, 12, 99, 106, 107, 108, 200, 0x7fffffff};
        e.kind = Event::Special;
        e.a = pick(5) == 0 ? invalid[pick(10)] : GLUT_KEY_LEFT + pick(6);
    }
    return e;
}

// The same events drawn from raw bytes, for the fuzzer: each event eats
// four bytes.
inline Event decodeEvent(const std::uint8_t *p) {
    Event e{Event::Key};
    if (p[0] % 16 == 15 && p[1] >= 0xE0 && p[1] < 0xFF) {
        if (p[1] >= 0xF0) {
            e.kind = Event::Region;
            e.a = (p[1] - 0xF0) % static_cast<int>(kPickRegionCount);
        } else {
            // Long enough to drive a scale past what a float holds.
            e.kind = Event::Run;
            e.a = (p[1] & 1) != 0 ? '-' : '+';
            e.count = 1 + ((p[2] << 3) | (p[3] & 7));
        }
        return e;
    }
    switch (p[0] % 16) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        e.kind = Event::Mouse;
        e.a = p[1] % 5 == 4 ? -1 : p[1] % 5;
        e.b = (p[1] / 5) % 3;
        e.x = p[2] * (kWidth + 40) / 256 - 20;
        e.y = p[3] * (kHeight + 40) / 256 - 20;
        e.noProjection = p[0] >= 0xF0;
        break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: e.a = p[1]; break;
    case 15:
        if (p[1] == 0xFF) {
            e.kind = Event::Rebuild;
            break;
        }
        [[fallthrough]];
    default:
        e.kind = Event::Special;
        e.a = p[1] < 200 ? GLUT_KEY_LEFT + p[1] % 6 : p[1] - 200 + 95;
        break;
    }
    return e;
}

struct Truth {
    GLint hits = 0;
    std::vector<Hit> records;
};

// What the library's pick will meet at (x, y): the same selection pass over
// the same scene through the same camera, in a buffer of `words` words (the
// library's first buffer unless told otherwise; the driver's scene never
// fills it).
inline Truth truthPick(Camera &camera, int x, int y, double dx, double dy, const double *proj,
                       std::size_t words = kHitWords) {
    std::vector<GLuint> buf(words);
    Truth t;
    t.hits = pick_pass::selectPass(buf.data(), words, x, y, dx, dy, proj,
                                   [&camera] { camera.redraw(); });
    t.records = testing_gl::readHits(buf.data(), buf.size(), t.hits);
    return t;
}

// The lines a pick report prints after its count for the records of t, and
// the record it chooses: the nearest that carries names, the earlier of
// equal depths; null for none.
inline std::string recordsReport(const Truth &t, const Hit *&chosen) {
    std::ostringstream o;
    chosen = nullptr;
    float chosenZ = 0.0f;
    for (std::size_t i = 0; i < t.records.size(); ++i) {
        const Hit &r = t.records[i];
        const auto z = static_cast<float>(r.minDepth / 2147483648.0);
        o << console::recordLines(i, console::depthText(r.minDepth), r.names);
        if (!r.names.empty() && (chosen == nullptr || z < chosenZ)) {
            chosen = &r;
            chosenZ = z;
        }
    }
    return o.str();
}

// What Selection should hold, and what each event should print, post and
// change.
struct Model {
    bool active = false;
    int selected = Knot::kNoSelection;
    std::vector<int> chain;
    int position = 0;
    int mode = 0;
    float vTrans = 0.1f, vRot = 0.1f;
    const float stepTrans = 0.1f, stepRot = 0.1f, stepScale = 0.1f;
    double dx = 20.0, dy = 20.0;

    // A region is taken only when both sizes are finite and at least a
    // thousandth of a pixel; otherwise the previous one stays.
    void setRegion(double x, double y) {
        auto usable = [](double d) { return std::isfinite(d) && d >= 1e-3; };
        if (usable(x) && usable(y)) {
            dx = x;
            dy = y;
        }
    }

    // Matrix an event is allowed to change: which node, which matrix.
    enum Matrix { None, Translation, Rotation, Scale };
    struct Expect {
        std::string text;
        long redisplays = 0;
        int node = -1;
        Matrix matrix = None;
        double operand[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // L in L x M
    };

    // Passes over identities whose nodes are gone; with none alive, stays.
    template <typename AliveFn> void chainStep(Expect &x, std::ostringstream &o, AliveFn alive) {
        const int n = static_cast<int>(chain.size());
        for (int tried = 0; tried < n; ++tried) {
            position = (position + 1) % n;
            if (alive(chain[static_cast<std::size_t>(position)])) {
                selected = chain[static_cast<std::size_t>(position)];
                o << console::selectedLine(selected);
                ++x.redisplays;
                return;
            }
        }
    }

    void transform(Expect &x, Matrix m, bool alive) {
        if (selected == Knot::kNoSelection || !alive) {
            return;
        }
        x.node = selected;
        x.matrix = m;
        ++x.redisplays;
    }

    // The operand of special key k (0 for LEFT .. 5 for PAGE DOWN) in the
    // current mode, formed on the CPU in double precision.
    void operandOf(Expect &x, int k) const {
        double *l = x.operand;
        const double s = static_cast<double>(stepScale);
        if (mode == 0) {
            const int axis[] = {0, 1, 0, 1, 2, 2};
            const double sign[] = {-1, 1, 1, -1, 1, -1};
            l[12 + axis[k]] = sign[k] * static_cast<double>(vTrans);
        } else if (mode == 1) {
            const char axis[] = {'Y', 'X', 'Y', 'X', 'Z', 'Z'};
            const double sign[] = {-1, 1, 1, -1, -1, 1};
            const double a = sign[k] * static_cast<double>(vRot);
            const double c = std::cos(a), sn = std::sin(a);
            // Right-handed turns about the named axis, column-major.
            const int i = axis[k] == 'X' ? 5 : axis[k] == 'Y' ? 10 : 0;
            const int j = axis[k] == 'X' ? 10 : axis[k] == 'Y' ? 0 : 5;
            l[i] = l[j] = c;
            l[4 * (j % 4) + i % 4] = -sn;
            l[4 * (i % 4) + j % 4] = sn;
        } else {
            const int axis[] = {0, 1, 0, 1, 2, 2};
            const double sign[] = {-1, 1, 1, -1, 1, -1};
            l[5 * axis[k]] = 1.0 + sign[k] * s;
        }
    }

    void pickReport(Expect &x, std::ostringstream &o, const Event &e, const Truth &t) {
        const Hit *chosen = nullptr;
        o << console::pickHeader(e.x, e.y) << console::hitCount(t.hits) << recordsReport(t, chosen);
        if (chosen != nullptr) {
            o << console::selectedLine(chosen->names.back());
            selected = static_cast<int>(chosen->names.back());
            chain.assign(chosen->names.rbegin(), chosen->names.rend());
            position = 0;
        }
        ++x.redisplays;
    }

    // Advances the model by e. pick is asked for the truth only when e
    // starts a pick; alive says whether the host still has a node.
    template <typename PickFn, typename AliveFn>
    Expect apply(const Event &e, PickFn pick, AliveFn alive) {
        Expect x;
        std::ostringstream o;
        // A selection whose node the host destroyed is released, silently,
        // by the next mouse or key event; the host's own calls (a new pick
        // region, destroying nodes) leave it as it is.
        const bool userEvent =
            e.kind == Event::Mouse || e.kind == Event::Key || e.kind == Event::Special;
        if (userEvent && selected != Knot::kNoSelection && !alive(selected)) {
            active = false;
            selected = Knot::kNoSelection;
        }
        switch (e.kind) {
        case Event::Mouse: {
            const bool nodeSelected = active && selected != Knot::kNoSelection;
            if (e.b != GLUT_DOWN) {
                break;
            }
            if (e.a == GLUT_RIGHT_BUTTON && nodeSelected) {
                active = false;
                selected = Knot::kNoSelection;
                o << console::kDeselected;
                ++x.redisplays;
            } else if (e.a == GLUT_LEFT_BUTTON && nodeSelected) {
                chainStep(x, o, alive);
            } else if (e.a == GLUT_LEFT_BUTTON && !e.noProjection) {
                active = true;
                pickReport(x, o, e, pick());
            }
            break;
        }
        case Event::Key:
            switch (e.a) {
            case 'T':
            case 't':
                mode = 0;
                o << console::kTranslationMode;
                break;
            case 'R':
            case 'r':
                mode = 1;
                o << console::kRotationMode;
                break;
            case 'H':
            case 'h':
                mode = 2;
                o << console::kScaleMode;
                break;
            case '+':
            case '-': {
                const bool up = e.a == '+';
                float &v = mode == 0 ? vTrans : vRot;
                const float step = mode == 0 ? stepTrans : stepRot;
                if (mode == 0 || mode == 1) {
                    if (up) {
                        v = v + step;
                    } else if (v > step) {
                        v = v - step;
                    }
                    std::ostringstream shown;
                    shown << v;
                    o << (mode == 0 ? console::translationSpeed(shown.str())
                                    : console::rotationSpeed(shown.str()));
                } else {
                    transform(x, Scale, alive(selected));
                    const double f = 1.0 + (up ? 1.0 : -1.0) * static_cast<double>(stepScale);
                    x.operand[0] = x.operand[5] = x.operand[10] = f;
                }
                break;
            }
            case 'A':
            case 'a': o << console::helpBlock(); break;
            case ' ':
                if (active) {
                    chainStep(x, o, alive);
                }
                break;
            default: break;
            }
            break;
        case Event::Special:
            if (selected == Knot::kNoSelection || e.a < GLUT_KEY_LEFT || e.a > GLUT_KEY_PAGE_DOWN) {
                break;
            }
            transform(x, mode == 0 ? Translation : mode == 1 ? Rotation : Scale, alive(selected));
            operandOf(x, e.a - GLUT_KEY_LEFT);
            break;
        case Event::Region: setRegion(kPickRegions[e.a][0], kPickRegions[e.a][1]); break;
        case Event::Rebuild:
        case Event::Run: break; // a run is played as its single presses
        }
        x.text = o.str();
        return x;
    }

    // The invariants Selection keeps, checked on the model that the library
    // has just been found equal to.
    std::string broken() const {
        if (!active && selected != Knot::kNoSelection) {
            return "inactive but an identity is selected";
        }
        if (selected != Knot::kNoSelection &&
            (position < 0 || position >= static_cast<int>(chain.size()) ||
             chain[static_cast<std::size_t>(position)] != selected)) {
            return "the selected identity is not the one at the chain position";
        }
        if (!(vTrans > 0.0f) || !(vRot > 0.0f)) {
            return "a speed reached zero";
        }
        if (!(dx > 0.0 && dx <= DBL_MAX && dy > 0.0 && dy <= DBL_MAX)) {
            return "the pick region is not a positive size";
        }
        return "";
    }
};

// Plays events into one Selection over a scene the driver owns, as a host
// would, and says what differed from the model.
class Driver {
public:
    using Counter = long (*)();

    Driver(Counter redisplays, double dx, double dy) : redisplays(redisplays) {
        selection.setSelectRegion(dx, dy);
        model.setRegion(dx, dy);
        glViewport(0, 0, kWidth, kHeight);
        takeView(camera);
        glLoadIdentity();
        rebuild();
        Camera::setCurrentWindow(&camera);
    }
    ~Driver() {
        Camera::setCurrentWindow(nullptr);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    // Empty when the library did what the model says.
    std::string step(const Event &e) {
        if (e.kind == Event::Run) {
            Event press{Event::Key};
            press.a = e.a;
            for (int i = 0; i < e.count; ++i) {
                const std::string why = stepOne(press);
                if (!why.empty()) {
                    return "press " + std::to_string(i) + ": " + why;
                }
            }
            return "";
        }
        return stepOne(e);
    }

    Selection selection;
    Model model;
    ModelCamera camera;

private:
    std::string stepOne(const Event &e) {
        camera.selected = selection.getSelectedObject();
        const auto before = snapshot();
        const Model::Expect want = model.apply(
            e,
            [&] { return truthPick(camera, e.x, e.y, model.dx, model.dy, camera.getProjection()); },
            [&](int id) { return scene->alive(id); });

        std::ostringstream out;
        const long posted = redisplays();
        {
            const testing_gl::CoutRedirect console(out.rdbuf());
            switch (e.kind) {
            case Event::Mouse:
                selection.mousePressed(e.a, e.b, e.x, e.y,
                                       e.noProjection ? nullptr : camera.getProjection());
                break;
            case Event::Key: selection.keyPressed(static_cast<unsigned char>(e.a), e.x, e.y); break;
            case Event::Special: selection.specialPressed(e.a, e.x, e.y); break;
            case Event::Rebuild: rebuild(); break;
            case Event::Region:
                selection.setSelectRegion(kPickRegions[e.a][0], kPickRegions[e.a][1]);
                break;
            case Event::Run: break;
            }
        }
        const long postedNow = redisplays() - posted;

        std::ostringstream why;
        if (const GLenum err = glGetError(); err != GL_NO_ERROR) {
            why << "OpenGL error " << err << "; ";
        }
        if (out.str() != want.text) {
            why << "printed\n[" << out.str() << "]\nexpected\n[" << want.text << "]\n";
        }
        if (postedNow != want.redisplays) {
            why << "posted " << postedNow << " redisplays, expected " << want.redisplays << "; ";
        }
        if (selection.getSelectedObject() != model.selected) {
            why << "selected " << selection.getSelectedObject() << ", expected " << model.selected
                << "; ";
        }
        if (e.kind != Event::Rebuild) {
            why << matricesDiffer(before, want);
        }
        const std::string broken = model.broken();
        if (!broken.empty()) {
            why << "invariant: " << broken;
        }
        why << notFinite();
        return why.str();
    }

    // Invariant: every node matrix stays finite.
    std::string notFinite() const {
        for (const auto &n : scene->nodes) {
            for (const double *m : {n->getTranslation(), n->getRotation(), n->getScale()}) {
                if (!std::all_of(m, m + 16, [](double v) { return std::isfinite(v); })) {
                    return "invariant: a matrix of node " + std::to_string(n->getID()) +
                           " is not finite; ";
                }
            }
        }
        return "";
    }

    struct NodeMatrices {
        int id;
        std::array<double, 48> m; // translation, rotation, scale
    };

    void rebuild() {
        // The host's duty: nothing walks the old nodes once they are gone.
        camera.root = nullptr;
        scene = std::make_unique<Scene>();
        camera.root = scene->root;
    }

    std::vector<NodeMatrices> snapshot() const {
        std::vector<NodeMatrices> all;
        for (const auto &n : scene->nodes) {
            NodeMatrices s{n->getID(), {}};
            std::copy(n->getTranslation(), n->getTranslation() + 16, s.m.begin());
            std::copy(n->getRotation(), n->getRotation() + 16, s.m.begin() + 16);
            std::copy(n->getScale(), n->getScale() + 16, s.m.begin() + 32);
            all.push_back(s);
        }
        return all;
    }

    std::string matricesDiffer(const std::vector<NodeMatrices> &before,
                               const Model::Expect &want) const {
        const auto after = snapshot();
        std::ostringstream why;
        why.precision(10);
        for (std::size_t k = 0; k < after.size(); ++k) {
            for (int m = 0; m < 3; ++m) {
                const bool allowed =
                    after[k].id == want.node && want.matrix == static_cast<Model::Matrix>(m + 1);
                const double *was = before[k].m.data() + 16 * m;
                const double *now = after[k].m.data() + 16 * m;
                if (!allowed && !std::equal(was, was + 16, now)) {
                    why << "node " << after[k].id << " matrix " << m << " changed; ";
                }
                if (allowed) {
                    // L x M on the CPU in double; OpenGL forms it in float,
                    // to a precision relative to both factors.
                    double size = 1.0;
                    double operandSize = 1.0;
                    double v[16];
                    bool nearFloatEdge = false;
                    for (int i = 0; i < 16; ++i) {
                        size = std::max(size, std::fabs(was[i]));
                        operandSize = std::max(operandSize, std::fabs(want.operand[i]));
                    }
                    size *= operandSize;
                    for (int i = 0; i < 16; ++i) {
                        const int col = i / 4, row = i % 4;
                        v[i] = 0.0;
                        for (int j = 0; j < 4; ++j) {
                            v[i] += want.operand[4 * j + row] * was[4 * col + j];
                        }
                        const double a = std::fabs(v[i]);
                        nearFloatEdge |= a > static_cast<double>(FLT_MAX) / 2.0 ||
                                         (a != 0.0 && a < 2.0 * static_cast<double>(FLT_MIN));
                    }
                    // A product that a float could not hold leaves the matrix
                    // as it was; near that edge either outcome is right.
                    if (nearFloatEdge && std::equal(was, was + 16, now)) {
                        continue;
                    }
                    for (int i = 0; i < 16; ++i) {
                        if (std::fabs(now[i] - v[i]) > 1e-5 * size) {
                            why << "matrix " << m << " element " << i << " is " << now[i]
                                << ", expected " << v[i] << "; ";
                        }
                    }
                }
            }
        }
        return why.str();
    }

    Counter redisplays;
    std::unique_ptr<Scene> scene;
};

} // namespace expected
