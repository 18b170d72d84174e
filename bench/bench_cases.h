// SPDX-License-Identifier: MIT
// The one list of the bench's cases. Every source file of scenepick-bench
// ends with a table of the cases it defines: each row the case's name, the
// function that runs it, its arguments, how it is timed, where
// docs/benchmarks.md shows its figures and the one line the page says of
// it. A CaseTable hands its rows to the program's list as the file is
// loaded; main registers every listed case with Google Benchmark and, on
// --list-cases, prints the list as JSON, from which scripts/bench_report.py
// takes the names, arguments and prose it writes, so adding a case is one
// row. The rows' strings are literals; nothing here owns anything else.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace bench {

// The program's parts, in the order their cases run. The loader's cases on
// one engine run first, while the process is small; the
// quad scenes next; the grids of engines last. The page describes the quad
// scene in one table and the real model's cases, both its parts, in another.
enum class Part { Loader, Quads, EngineGrid };

// Where the page shows a case's figures.
enum class Figures {
    BySize, // The medians by argument, one column per argument, and their growth.
    Median, // One row per argument (or one row) of the model scene's medians.
    Hover,  // The hover table: the case's p50, p90, p99 and met counters.
    Own,    // Rows the page generator writes for this very case (Memory, Lookup).
};

enum class Timing {
    Wall,       // Milliseconds of wall clock, as many iterations as Google Benchmark takes.
    Once,       // Milliseconds of wall clock, one iteration that counts for itself.
    CpuNanosec, // Nanoseconds of CPU time.
};

struct Case {
    const char *name;
    void (*run)(benchmark::State &);
    std::vector<std::int64_t> args; // One run per argument; none, a single run.
    Timing timing;
    Figures figures;
    std::int64_t profiled; // The argument scripts/bench profiles the case at; 0, not profiled.
    const char *what;      // What one iteration is: the page's line (Markdown).
};

// Adds its part's rows to the program's list, in their order; made once
// per source file, at file scope, so that a file built into the program
// brings its cases with it.
class CaseTable {
public:
    CaseTable(Part part, std::initializer_list<Case> cases);
};

// Registers every listed case with Google Benchmark, part by part, each
// part's in the order of its rows.
void registerCases();

// The list as JSON: {"cases": [{"name", "args", "timing", "part", "scene"
// ("quads" or "model"), "figures", "profiled", "what"}, ...]}, in the order
// registerCases registers them.
void printCases(std::ostream &out);

} // namespace bench
