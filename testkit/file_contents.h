// SPDX-License-Identifier: MIT
// What the tests read back from the file system after a save, a shot or a
// replacement: a file's bytes, a folder's names.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace testing_gl {

// The whole file at path; empty when it cannot be read.
inline std::string contents(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of what folder holds, without the folder.
inline std::set<std::string> filesIn(const std::filesystem::path &folder) {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

} // namespace testing_gl
