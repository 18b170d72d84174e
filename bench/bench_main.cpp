// SPDX-License-Identifier: MIT
// scenepick-bench: every case of the tables in bench_cases.h, run on one
// freeglut window made before any of them, whose context they all draw in.
// --list-cases prints the tables as JSON instead (scripts/bench_report.py
// reads it); any other argument goes to Google Benchmark.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <string>

#include "bench_cases.h"
#include "bench_window.h"
#include "window.h"
#include <scenepick/Camera.h>
#include <scenepick/scenepick_gl.h>

namespace {

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

std::string glString(GLenum name) {
    const auto *s = reinterpret_cast<const char *>(glGetString(name));
    return s == nullptr ? "unknown" : s;
}

} // namespace

int main(int argc, char **argv) {
    // The list needs no window: the page generator reads it on machines
    // that only format a run.
    if (argc == 2 && std::string(argv[1]) == "--list-cases") {
        bench::printCases(std::cout);
        return 0;
    }
    testing_gl::openWindow(argc, argv, bench::kWindowSize, bench::kWindowSize, "scenepick-bench");

    GLint bits[3] = {};
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    if (bits[0] < 8 || bits[1] < 8 || bits[2] < 8) {
        std::cerr << "scenepick-bench: the colour pick needs 8 bits per channel\n";
        return 1;
    }

    // Orthographic over [-1, 1] on every axis, looking down -z.
    double *projection = bench::camera().getProjection();
    projection[10] = -1.0;
    Camera::setCurrentWindow(&bench::camera());

    benchmark::AddCustomContext("gl_renderer", glString(GL_RENDERER));
    benchmark::AddCustomContext("gl_version", glString(GL_VERSION));
    benchmark::AddCustomContext("cpu_model", cpuModel());
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", std::string("Clang ") + __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", std::string("GCC ") + __VERSION__);
#endif
    bench::registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
