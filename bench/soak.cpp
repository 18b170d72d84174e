// SPDX-License-Identifier: MIT
// Replays 1,000,000 events, 100,000 of them picks, into one Selection over a
// real scene on a real freeglut window, and reports the resident memory
// after a warm-up and at the end. Fails when it grew by more than 1 %.
// SCENEPICK_SOAK_TRACE=1 also prints the resident memory every 100,000 events.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cout_redirect.h"
#include "selection_model.h"
#include "window.h"

namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    constexpr long kEvents = 1000000;
    constexpr long kWarmUp = 100000;
    constexpr long kRebuildEvery = 200;

    testing_gl::openWindow(argc, argv, expected::kWidth, expected::kHeight, "scenepick soak");
    glViewport(0, 0, expected::kWidth, expected::kHeight);

    expected::ModelCamera camera;
    expected::takeView(camera);
    Camera::setCurrentWindow(&camera);
    auto scene = std::make_unique<expected::Scene>();
    camera.root = scene->root;

    Selection selection;
    auto quiet = std::make_unique<testing_gl::CoutRedirect>(); // a million events print a lot
    std::mt19937 rng(2024);
    long picks = 0, selected = 0, warmKb = 0;

    // Blocks of ten: a release, a left click that picks near one of the
    // squares, then eight random keys and special keys.
    for (long i = 0; i < kEvents; ++i) {
        const long slot = i % 10;
        if (slot == 0) {
            selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0, camera.getProjection());
        } else if (slot == 1) {
            expected::Event e{expected::Event::Key};
            do {
                e = expected::randomEvent(rng);
            } while (e.kind != expected::Event::Mouse);
            camera.selected = selection.getSelectedObject();
            // Released just before, so this click picks rather than climbs.
            picks += camera.selected == -1;
            selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, e.x, e.y, camera.getProjection());
            selected += selection.getSelectedObject() != -1;
        } else {
            expected::Event e{expected::Event::Key};
            do {
                e = expected::randomEvent(rng);
            } while (e.kind == expected::Event::Mouse || e.kind == expected::Event::Rebuild);
            if (e.kind == expected::Event::Key) {
                selection.keyPressed(static_cast<unsigned char>(e.a), 0, 0);
            } else {
                selection.specialPressed(e.a, 0, 0);
            }
        }
        if (i % kRebuildEvery == kRebuildEvery - 1) {
            // Keeps the squares where the clicks land; the host's duty to
            // stop walking the old nodes comes first.
            camera.root = nullptr;
            scene = std::make_unique<expected::Scene>();
            camera.root = scene->root;
        }
        if (std::getenv("SCENEPICK_SOAK_TRACE") && i % 100000 == 0) {
            std::cerr << i << " " << residentKb() << "\n";
        }
        if (i == kWarmUp - 1) {
            warmKb = residentKb();
        }
    }
    quiet.reset();

    const long endKb = residentKb();
    const double growth = 100.0 * static_cast<double>(endKb - warmKb) / static_cast<double>(warmKb);
    std::cout << "events " << kEvents << ", picks " << picks << " (" << selected
              << " selected a node)\n"
              << "VmRSS after warm-up (" << kWarmUp << " events): " << warmKb << " kB\n"
              << "VmRSS at the end: " << endKb << " kB\n"
              << "growth: " << growth << " %" << std::endl;
    Camera::setCurrentWindow(nullptr);
    return glGetError() == GL_NO_ERROR && picks == kEvents / 10 && growth <= 1.0 ? 0 : 1;
}
