// SPDX-License-Identifier: MIT
// Running the demo binary as a user does, each run in a folder of its own
// with its output captured, and the file plumbing the demo tests share. The
// binary's path comes in as SCENEPICK_DEMO from the build.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace demo_run {

struct DemoRun {
    int status = -1; // Exit status, -1 if the program did not exit.
    std::string out, err;
};

// The whole of a file; empty if it cannot be read.
std::string slurp(const std::string &path);

void writeFile(const std::string &path, const std::string &bytes);

bool exists(const std::string &path);

// A fresh folder of this process's own under TMPDIR, which other test
// programs running at the same time share; removed with what it holds when
// the program ends.
std::string freshDir();

// What dir holds besides the captured output and the script replay() writes.
std::set<std::string> madeIn(const std::string &dir);

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string &text);

// Runs the demo in dir with args, in the C locale, output captured in
// out.txt and err.txt there. shellFirst runs in the same shell just before
// it (env, limits, traps); stdinFile, if given, is its standard input, else
// /dev/null.
DemoRun runDemo(const std::string &dir, const std::string &args, const std::string &shellFirst = "",
                const std::string &stdinFile = "");

// Writes script to dir/run.script and runs the demo on it with args.
DemoRun replay(const std::string &dir, const std::string &script, const std::string &args);

} // namespace demo_run
