// SPDX-License-Identifier: MIT
// What the cases drawn in the bench's one window share: the camera every
// Selection of theirs draws through, the state a host's display routine
// sets up, and the timing of hover-rate picks. The camera lives for the
// whole program; the cases point it at the scene they pick.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "bench_scene.h"
#include "pick_pass.h"
#include <scenepick/Selection.h>

namespace bench {

constexpr int kCentre = kWindowSize / 2;
constexpr double kRegion = pick_pass::kRegion;

BenchCamera &camera();

// What a host's display routine sets up: the whole window, an orthographic
// view of [-1, 1] cubed, lit quads coloured through GL_COLOR_MATERIAL.
void displayState();

// A cleared frame, the model-view cleared.
void beginFrame();

// A selection that picks root's geometry on the processor, from the
// identity view the bench camera draws with, in the bench's window.
inline void pickGeometry(Selection &selection, Knot &root) {
    selection.setPickMethod(Selection::PickMethod::Geometry);
    selection.setPickScene(&root, nullptr);
    selection.setPickViewport(0, 0, kWindowSize, kWindowSize);
}

// The p50, p90 and p99 of the times, milliseconds, as counters.
inline void percentiles(benchmark::State &state, std::vector<double> &times) {
    std::sort(times.begin(), times.end());
    state.counters["p50"] = times[times.size() / 2];
    state.counters["p90"] = times[times.size() * 90 / 100];
    state.counters["p99"] = times[times.size() * 99 / 100];
}

// Rays: pick(x, y) at the points of a kRayColumns x kRayRows grid over the
// whole window, timed one by one, as percentiles; and the share of calls
// that met a node (pick says whether it did).
constexpr int kRayColumns = 40;
constexpr int kRayRows = 30;
template <class Pick> void rayCase(benchmark::State &state, Pick pick) {
    std::vector<double> times;
    times.reserve(kRayColumns * kRayRows);
    int met = 0;
    for (auto _ : state) {
        times.clear();
        met = 0;
        for (int row = 0; row < kRayRows; ++row) {
            for (int col = 0; col < kRayColumns; ++col) {
                const int x = (2 * col + 1) * kWindowSize / (2 * kRayColumns);
                const int y = (2 * row + 1) * kWindowSize / (2 * kRayRows);
                const auto start = std::chrono::steady_clock::now();
                const bool found = pick(x, y);
                const auto end = std::chrono::steady_clock::now();
                times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                met += found ? 1 : 0;
            }
        }
    }
    percentiles(state, times);
    state.counters["met"] = static_cast<double>(met) / (kRayColumns * kRayRows);
}

// Hover-rate picks: pick(x, y) along a fixed random path of mouse positions
// over the middle of the window, timed one by one; the median and the 90th
// and 99th percentiles per call, in milliseconds, and the share of calls
// whose pick met a node (pick returns how many it met).
template <class Pick> void hoverCase(benchmark::State &state, Pick pick) {
    constexpr int kCalls = 1000;
    std::vector<std::pair<int, int>> path;
    std::uint32_t seed = 0x1234567u;
    int x = kCentre;
    int y = kCentre;
    for (int i = 0; i < kCalls; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x = std::clamp(x + static_cast<int>((seed >> 8) % 13) - 6, kWindowSize / 4,
                       3 * kWindowSize / 4);
        y = std::clamp(y + static_cast<int>((seed >> 16) % 13) - 6, kWindowSize / 4,
                       3 * kWindowSize / 4);
        path.emplace_back(x, y);
    }
    std::vector<double> times;
    times.reserve(kCalls);
    int met = 0;
    for (auto _ : state) {
        times.clear();
        met = 0;
        for (const auto &[px, py] : path) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t found = pick(px, py);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            met += found > 0 ? 1 : 0;
        }
    }
    percentiles(state, times);
    state.counters["met"] = static_cast<double>(met) / kCalls;
}

} // namespace bench
