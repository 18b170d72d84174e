// SPDX-License-Identifier: MIT
// The model helper's main on reads that misbehave on purpose, named by the
// "file" the trial is given, so that the tests try the helper's limits and
// the host's reading of how it ended as a hostile file would meet them.
// The tests point SCENEPICK_MODELIO at it.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Helper.h"

namespace {

using scenepick::Problem;
using scenepick::read_guard::Allowance;

constexpr std::uint64_t kMiB = 1U << 20;

int deeper(int n) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(n);
    return n == 0 ? frame[0] : deeper(n - 1) + frame[0];
}

using ProbeRead = Problem (*)(Allowance &);

const std::map<std::string, ProbeRead> kReads = {
    {"own-line", [](Allowance &) { return Problem("has a reason"); }},
    {"fine", [](Allowance &) { return Problem(); }},
    {"aborts", [](Allowance &) -> Problem { std::abort(); }},
    {"deeper-than-its-stack", [](Allowance &) { return Problem(std::to_string(deeper(1 << 20))); }},
    {"busy-for-ever",
     [](Allowance &) -> Problem {
         for (volatile unsigned long i = 0;; i = i + 1) {
         }
     }},
    {"blocked-for-ever",
     [](Allowance &) -> Problem {
         for (;;) {
             pause();
         }
     }},
    {"allocating-for-ever",
     [](Allowance &) -> Problem {
         std::vector<std::vector<char>> taken;
         for (;;) {
             taken.emplace_back(16 * kMiB, 'x');
         }
     }},
    {"grows-with-its-data",
     [](Allowance &a) {
         a.addData(10 * kMiB); // 160 MiB more
         std::vector<char> big(150 * kMiB, 'x');
         return Problem(big.size() == 150 * kMiB ? "" : "short");
     }},
    {"wordless", [](Allowance &) -> Problem { _exit(0); }},
};

} // namespace

int main(int argc, char **argv) {
    scenepick::model_helper::helperMain(
        argc, argv, [](const std::string &name, Allowance &allowance, std::string &) {
            const auto found = kReads.find(name);
            return found == kReads.end() ? Problem("no such probe: " + name)
                                         : found->second(allowance);
        });
}
