// SPDX-License-Identifier: MIT
// ModelInput: what the model loader reads, checked before it is read. Every
// file the loader opens, the model's own and the buffers, images and
// material libraries it names, is opened without waiting (a pipe or a
// device never blocks the read) and must be a regular file; and what a
// file's header declares is weighed against the file's size and the
// loader's limits before any of it is believed. Each check gives one line
// that says what is wrong, if anything is. What the loader returns is
// checked here too (ModelInternals.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <scenepick/Problem.h>

namespace Assimp {
class IOSystem;
}

namespace scenepick {

namespace model_input {

// The loader's limits on a model's tree, which the declared structure is
// held to before the file is read and the read tree after. Tighter than
// Knot::kMaxDepth, which bounds what the library walks: assimp's own readers
// and post-processing recurse over a file's tree with frames far larger
// than the walk's, on the loader thread's stack. A model level is one Knot
// level (its placing transform, with its meshes below), so a model this
// deep is still drawn and picked whole.
constexpr int kMaxDepth = 1000;
constexpr std::uint64_t kMaxNodes = 1000000;

// Why path cannot be read as a model file, if it cannot: it does not exist,
// is a symbolic link loop, a directory, a pipe or a device, is empty, or its
// header declares more than the file holds or the loader takes.
scenepick::Problem fileProblem(const std::string &path);

// The file system the loader reads through: each file opened as the
// checks above say, the first refusal kept for the reason. onData hears the
// size of each distinct file opened; the IOSystem is owned by whoever
// installs it (an assimp Importer takes it over).
struct Refusal {
    std::string reason; // The first file refused and why, "" if none was.
};
std::unique_ptr<Assimp::IOSystem> checkedFiles(std::shared_ptr<Refusal> refusal,
                                               std::function<void(std::uint64_t)> onData);

} // namespace model_input

} // namespace scenepick
