// SPDX-License-Identifier: MIT
#include "demo_run.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>

namespace demo_run {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string freshDir() {
    // The tests hold on to the path only; the folders are this list's, which
    // removes them when the program ends, however its tests went.
    static std::list<testing_gl::TempFolder> made;
    return made.emplace_back("scenepick-demo-").path();
}

std::set<std::string> madeIn(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        names.insert(e->d_name);
    }
    if (d != nullptr) {
        closedir(d);
    }
    for (const char *ours : {".", "..", "out.txt", "err.txt", "run.script"}) {
        names.erase(ours);
    }
    return names;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

DemoRun runDemo(const std::string &dir, const std::string &args, const std::string &shellFirst,
                const std::string &stdinFile) {
    // In the C locale the console is the library's own bytes, whatever the
    // locale of the session running the tests; shellFirst may name another.
    const std::string cmd =
        "cd '" + dir + "' && export LC_ALL=C && " + shellFirst + " '" SCENEPICK_DEMO "' " + args +
        (stdinFile.empty() ? " </dev/null" : " <'" + stdinFile + "'") + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    DemoRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(dir + "/out.txt");
    run.err = slurp(dir + "/err.txt");
    return run;
}

DemoRun replay(const std::string &dir, const std::string &script, const std::string &args) {
    writeFile(dir + "/run.script", script);
    return runDemo(dir, "--script run.script " + args);
}

} // namespace demo_run
