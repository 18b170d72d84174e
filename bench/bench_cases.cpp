// SPDX-License-Identifier: MIT
#include "bench_cases.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace bench {

namespace {

// Pairs a row with the part its table was made for, since `Case` itself does not carry the part
// that the sorting and the JSON need.
struct Listed {
    Part part;
    Case row;
};

// Filled by the CaseTables as the program's files are loaded, before main.
std::vector<Listed> &listed() {
    // Local to the function so that it is constructed on the first call: a table in another file
    // may add its rows before this file's own globals are initialised.
    static std::vector<Listed> all;
    return all;
}

// Part by part; within a part, rows in order (a part's tables, should it
// have several, in the order their files are linked).
std::vector<Listed> ordered() {
    std::vector<Listed> all = listed();
    // Only the parts are compared, so the sort has to be stable: a plain `std::sort` could shuffle
    // the rows within a part.
    std::stable_sort(all.begin(), all.end(), [](const Listed &a, const Listed &b) {
        return static_cast<int>(a.part) < static_cast<int>(b.part);
    });
    return all;
}

struct TimingInfo {
    const char *name; // As --list-cases spells it.
    benchmark::TimeUnit unit;
    bool wallClock;
    bool once;
};

const TimingInfo &info(Timing timing) {
    // Indexed by the enumerator's value, so the rows must keep the order of `Timing`: `CpuNanosec`
    // is 2 and picks "cpu_ns".
    static const TimingInfo table[] = {
        {"wall", benchmark::kMillisecond, true, false},
        {"once", benchmark::kMillisecond, true, true},
        {"cpu_ns", benchmark::kNanosecond, false, false},
    };
    return table[static_cast<int>(timing)];
}

struct PartInfo {
    const char *name;
    const char *scene; // The page's table of cases that describes the part's.
};

const PartInfo &info(Part part) {
    // Rows follow the order of `Part`, which is also the order the cases run in; a new part needs
    // its row at the same position.
    static const PartInfo table[] = {
        {"loader", "model"},
        {"quads", "quads"},
        {"engine_grid", "model"},
    };
    return table[static_cast<int>(part)];
}

const char *name(Figures figures) {
    static const char *const names[] = {"by_size", "median", "hover", "own"};
    return names[static_cast<int>(figures)];
}

std::string quoted(const char *text) {
    std::string out = "\"";
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += *c;
        } else if (static_cast<unsigned char>(*c) < 0x20) {
            // Six characters and the terminator take 7 of the 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

} // namespace

CaseTable::CaseTable(Part part, std::initializer_list<Case> cases) {
    for (const Case &row : cases) {
        listed().push_back({part, row});
    }
}

void registerCases() {
    for (const Listed &l : ordered()) {
        const TimingInfo &timing = info(l.row.timing);
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(l.row.name, l.row.run);
        for (const std::int64_t arg : l.row.args) {
            b->Arg(arg);
        }
        // Without this, Google Benchmark would choose the iteration count itself and repeat the
        // case.
        if (timing.once) {
            b->Iterations(1);
        }
        b->Unit(timing.unit);
        if (timing.wallClock) {
            b->UseRealTime();
        }
    }
}

void printCases(std::ostream &out) {
    out << "{\"cases\": [";
    // Becomes a comma after the first row, so no comma trails the last one.
    const char *between = "\n";
    for (const Listed &l : ordered()) {
        out << between << "  {\"name\": " << quoted(l.row.name) << ", \"args\": [";
        for (std::size_t i = 0; i < l.row.args.size(); ++i) {
            out << (i > 0 ? ", " : "") << l.row.args[i];
        }
        out << "], \"timing\": " << quoted(info(l.row.timing).name)
            << ", \"part\": " << quoted(info(l.part).name)
            << ", \"scene\": " << quoted(info(l.part).scene)
            << ", \"figures\": " << quoted(name(l.row.figures))
            << ", \"profiled\": " << l.row.profiled << ",\n   \"what\": " << quoted(l.row.what)
            << "}";
        between = ",\n";
    }
    out << "\n]}\n";
}

} // namespace bench
