// SPDX-License-Identifier: MIT
// The model helper's main: what scenepick-modelio does for the model
// library (ModelHelper.h says how the library starts it), given the read it
// runs on a file. scenepick-modelio reads model files; the tests' probe
// gives it reads that misbehave on purpose, so that the limits are tried
// as the loader meets them.
//
//   scenepick-modelio HOST read BASE PERBYTE SECONDS PERMB STALL STACK FILE
//       Reads FILE under the limits (ReadGuard.h's Limits, in that order)
//       and says the read's line, then, when it is empty, the scene.
//   scenepick-modelio HOST write FORMAT FILE FOLDER
//       Writes the scene on its standard input to FILE in FORMAT and says
//       what FOLDER holds then, or why it failed (ModelWrite.h).
//   scenepick-modelio HOST ping
//       Says a read's empty line: the helper's fixed cost.
//
// HOST is the process number of the host, whose death ends the helper.
#pragma once

#include <functional>
#include <string>

#include "ReadGuard.h"
#include <scenepick/Problem.h>

namespace scenepick {

namespace model_helper {

// A read of path under allowance: no Problem when the file is fine, with
// what is handed over appended to scene; else the reason.
using FileRead =
    std::function<Problem(const std::string &path, read_guard::Allowance &, std::string &scene)>;

// The helper's main on its command line; never returns.
[[noreturn]] void helperMain(int argc, char **argv, const FileRead &read);

} // namespace model_helper

} // namespace scenepick
