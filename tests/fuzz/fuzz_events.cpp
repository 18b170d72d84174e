// SPDX-License-Identifier: MIT
// libFuzzer target: input bytes become a stream of mouse, key and special-key
// events (four bytes each), pick regions, presses without a projection and
// long runs of + and -, played into a real Selection over a real scene on a
// real freeglut window and checked after every event against the reference
// model; any difference or broken invariant (among them: the region stays a
// positive size, node matrices stay finite) aborts.
#include <cstdio>
#include <cstdlib>

#include "selection_model.h"
#include "window.h"

extern "C" {
int LLVMFuzzerInitialize(int *argc, char ***argv) {
    testing_gl::openWindow(*argc, *argv, expected::kWidth, expected::kHeight, "scenepick fuzz");
    return 0;
}

int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the pick region, as a host might, refused
    // sizes among them; later events may set another.
    const double *r = expected::kPickRegions[data[0] % expected::kPickRegionCount];
    expected::Driver driver(&testing_gl::redisplayCount, r[0], r[1] + data[1] % 4);
    for (std::size_t at = 2; at + 4 <= size; at += 4) {
        const expected::Event e = expected::decodeEvent(data + at);
        const std::string why = driver.step(e);
        if (!why.empty()) {
            std::fprintf(stderr, "event %zu (%s): %s\n", (at - 2) / 4, e.describe().c_str(),
                         why.c_str());
            std::abort();
        }
    }
    return 0;
}
}
