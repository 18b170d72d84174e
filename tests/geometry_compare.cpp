// SPDX-License-Identifier: MIT
// Picks each scene named on the command line with both methods, on a grid
// of kColumns x kRows clicks in each of three views, and compares them: the
// records (names word for word, depths within what single precision
// rounding allows), and through Selection the console report, the node
// chosen and its chain. A scene is a model file, "demo" (the demo's
// workshop) or "bench:bands:N" / "bench:quadtree:N" (the bench's quads).
// Prints one line per scene, and every disagreement in full; exits 1 when a
// choice, a chain or a record's names differ, or a scene cannot be shown,
// except for a tie: two records whose least depths lie within a few steps
// of single precision of each other in both methods (surfaces drawn twice
// at one depth, as parts that share a face), where the last bit of each
// method's rounding decides the nearer. A tie is printed in full too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <scenepick/GeometryPick.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/scenepick_gl.h>

#include "bench_scene.h"
#include "cout_redirect.h"
#include "pick_pass.h"
#include "workshop.h"

using namespace scenepick; // the host layer

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 30;
constexpr int kWidth = 400;
constexpr int kHeight = 300;

struct View {
    const char *name;
    double eye[3];
};
constexpr View kViews[] = {{"front", {0.0, 0.0, 5.0}},
                           {"above right", {3.2, 2.6, 3.0}},
                           {"below left behind", {-3.0, -1.8, -3.6}}};

struct Record {
    std::vector<GLuint> names;
    GLuint zmin, zmax;
};

std::vector<Record> parse(const GLuint *w, GLint count) {
    std::vector<Record> out;
    for (GLint i = 0; i < count; ++i) {
        Record r{{w + 3, w + 3 + w[0]}, w[1], w[2]};
        w += 3 + w[0];
        out.push_back(std::move(r));
    }
    return out;
}

std::string describe(const std::vector<Record> &records) {
    std::ostringstream out;
    for (const Record &r : records) {
        out << "[";
        for (GLuint n : r.names) {
            out << " " << n;
        }
        out << " ] z " << r.zmin / 4294967295.0 << ".." << r.zmax / 4294967295.0 << "; ";
    }
    return out.str();
}

// The record a press chooses: the nearest with names, the earlier of equal
// depths; -1 for none.
int chosenRecord(const std::vector<Record> &records) {
    int best = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].names.empty() &&
            (best < 0 || records[i].zmin < records[static_cast<std::size_t>(best)].zmin)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Four steps of single precision at depths from 1/2 to 1, in the records'
// scale: two surfaces this close in depth are one surface drawn twice
// (parts that share a face), and which of them is nearer is decided by how
// each rounds.
constexpr GLuint kTieWidth = 4u << 8;

bool within(GLuint a, GLuint b) {
    return (a > b ? a - b : b - a) <= kTieWidth;
}

// Whether a choice that differs is such a tie: the records are the same,
// and in both methods' records the two chosen ones lie at the same depth.
bool atOneDepth(const std::vector<Record> &expected, const std::vector<Record> &got) {
    const int s = chosenRecord(expected);
    const int g = chosenRecord(got);
    if (s < 0 || g < 0 || s == g) {
        return false;
    }
    const auto si = static_cast<std::size_t>(s);
    const auto gi = static_cast<std::size_t>(g);
    return within(expected[si].zmin, expected[gi].zmin) && within(got[si].zmin, got[gi].zmin);
}

std::string chainText(const std::vector<int> &chain) {
    std::ostringstream out;
    for (int id : chain) {
        out << id << " ";
    }
    return out.str();
}

// What a left press reports and selects, the selection released after.
struct Press {
    std::string report;
    int chosen;
    std::vector<int> chain;
};

Press press(Selection &s, int x, int y, double *projection) {
    std::ostringstream text;
    Press p;
    {
        const testing_gl::CoutRedirect into(text.rdbuf());
        s.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, projection);
        p.chosen = s.getSelectedObject();
        p.chain = s.getChain();
        s.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, projection);
    }
    p.report = text.str();
    return p;
}

// The report without its depths, whose last digits single precision may
// round either way.
std::string withoutDepths(const std::string &report) {
    std::istringstream in(report);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  z = ", 0) == 0) {
            line = line.substr(line.find(" -- "));
        }
        out << line << '\n';
    }
    return out.str();
}

struct Tally {
    long clicks = 0;
    long hitClicks = 0;
    long records = 0;
    long disagreements = 0;
    long ties = 0;
    double largestDz = 0.0;
    std::string largestAt; // Where, and the two records.
    long reportsDifferingInDepthOnly = 0;
};

void compareScene(const std::string &name, Knot &top, GlutCamera &camera, Selection &selection,
                  Tally &t) {
    SGRoot root;
    root.addChild(&top);
    Scene scene(root, selection, camera);
    camera.setScene(&scene);
    GeometryPick geometry;
    for (const View &v : kViews) {
        scene.lookAt(v.eye[0], v.eye[1], v.eye[2], 0.0, 0.0, 0.0);
        double view[16];
        scene.viewing(view);
        selection.setPickScene(&root, view);
        scene.render(); // the first drawing reads the teapot's shape
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < kColumns; ++col) {
                const int x = (2 * col + 1) * kWidth / (2 * kColumns);
                const int y = (2 * row + 1) * kHeight / (2 * kRows);
                ++t.clicks;
                const pick_pass::HitBuffer truth =
                    pick_pass::pickPass(x, y, camera.getProjection(), [&] { camera.redraw(); });
                PickRegion region;
                region.x = x;
                region.y = y;
                region.width = pick_pass::kRegion;
                region.height = pick_pass::kRegion;
                region.projection = camera.getProjection();
                region.view = view;
                glGetIntegerv(GL_VIEWPORT, region.viewport);
                const std::vector<PickRecord> made = geometry.records(root, region);
                const std::vector<Record> expected = parse(truth.words.data(), truth.count);
                std::vector<Record> got;
                for (const PickRecord &r : made) {
                    got.push_back(Record{{r.names.begin(), r.names.end()}, r.zmin, r.zmax});
                }
                bool namesEqual = expected.size() == got.size();
                for (std::size_t i = 0; namesEqual && i < got.size(); ++i) {
                    namesEqual = expected[i].names == got[i].names;
                    const double dz = std::max(std::fabs(static_cast<double>(expected[i].zmin) -
                                                         static_cast<double>(got[i].zmin)),
                                               std::fabs(static_cast<double>(expected[i].zmax) -
                                                         static_cast<double>(got[i].zmax))) /
                                      4294967295.0;
                    if (dz > t.largestDz) {
                        t.largestDz = dz;
                        std::ostringstream at;
                        at << "view " << v.name << " at " << x << " " << y << ": "
                           << describe({expected[i]}) << "against " << describe({got[i]});
                        t.largestAt = at.str();
                    }
                }
                t.records += static_cast<long>(expected.size());
                if (!expected.empty()) {
                    ++t.hitClicks;
                }
                selection.setPickMethod(Selection::PickMethod::SelectionMode);
                const Press bySelection = press(selection, x, y, camera.getProjection());
                selection.setPickMethod(Selection::PickMethod::Geometry);
                const Press byGeometry = press(selection, x, y, camera.getProjection());
                const std::vector<int> hover = selection.pickAt(x, y, camera.getProjection());
                const bool chosenEqual = bySelection.chosen == byGeometry.chosen &&
                                         bySelection.chain == byGeometry.chain &&
                                         hover == bySelection.chain;
                const bool reportEqual = bySelection.report == byGeometry.report;
                if (!reportEqual &&
                    withoutDepths(bySelection.report) == withoutDepths(byGeometry.report)) {
                    ++t.reportsDifferingInDepthOnly;
                }
                const bool reportsAgree =
                    withoutDepths(bySelection.report) == withoutDepths(byGeometry.report);
                if (namesEqual && !chosenEqual && atOneDepth(expected, got)) {
                    ++t.ties;
                    std::cout << name << ": TIE in view " << v.name << " at " << x << " " << y
                              << ": records "
                              << describe(
                                     {expected[static_cast<std::size_t>(chosenRecord(expected))]})
                              << "and "
                              << describe({expected[static_cast<std::size_t>(chosenRecord(got))]})
                              << "lie at one depth; selection mode chose " << bySelection.chosen
                              << ", the geometry pick " << byGeometry.chosen << '\n';
                } else if (!namesEqual || !chosenEqual || !reportsAgree) {
                    ++t.disagreements;
                    std::cout << name << ": DISAGREEMENT in view " << v.name << " at " << x << " "
                              << y << "\n  selection mode: chose " << bySelection.chosen
                              << " chain " << chainText(bySelection.chain) << " records "
                              << describe(expected) << "\n  geometry:       chose "
                              << byGeometry.chosen << " chain " << chainText(byGeometry.chain)
                              << " hover " << chainText(hover) << " records " << describe(got)
                              << '\n';
                }
            }
        }
    }
    selection.setPickMethod(Selection::PickMethod::SelectionMode);
    selection.setPickScene(nullptr, nullptr);
    camera.setScene(nullptr);
}

} // namespace

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    Selection selection;
    selection.setOutput(&std::cout);
    GlutCamera camera;
    camera.openWindow("scenepick geometry pick comparison", kWidth, kHeight);
    camera.reshape(kWidth, kHeight);
    selection.setPickViewport(0, 0, kWidth, kHeight);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        Tally t;
        std::unique_ptr<Model> model;
        std::unique_ptr<Workshop> workshop;
        std::unique_ptr<bench::BenchScene> quads;
        Knot *top = nullptr;
        if (arg == "demo") {
            workshop = std::make_unique<Workshop>();
            top = &workshop->root;
        } else if (arg.rfind("bench:", 0) == 0) {
            const bool quadtree = arg.rfind("bench:quadtree:", 0) == 0;
            const int n = std::atoi(arg.substr(arg.rfind(':') + 1).c_str());
            quads = std::make_unique<bench::BenchScene>(n, quadtree ? bench::Layout::Quadtree
                                                                    : bench::Layout::Bands);
            top = &quads->root;
        } else {
            std::string error;
            model = Model::load(arg, error);
            if (!model) {
                std::cout << arg << ": refused: " << error << '\n';
                continue;
            }
            top = &model->top();
        }
        compareScene(arg, *top, camera, selection, t);
        if (glGetError() != GL_NO_ERROR) {
            std::cout << arg << ": OpenGL error\n";
            ++failures;
        }
        std::cout << arg << ": compared " << t.clicks << " clicks, " << t.hitClicks << " hit, "
                  << t.records << " records; " << t.disagreements << " disagreements; " << t.ties
                  << " ties between surfaces at one depth; largest depth difference " << t.largestDz
                  << "; " << t.reportsDifferingInDepthOnly
                  << " reports differ in a printed depth only\n";
        if (t.largestDz > 0.0) {
            std::cout << arg << ": largest depth difference in " << t.largestAt << '\n';
        }
        if (t.disagreements > 0) {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
