// SPDX-License-Identifier: MIT
// What a model file's header or structure declares, weighed before the
// loader believes it: sizes and counts against the bytes the file holds,
// and a Collada file's node instancing expanded by count, not by building
// it. The loader allocates what a header declares and recurses through
// what instancing builds, so a file of a few hundred bytes could otherwise
// take gigabytes or loop forever.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <scenepick/Problem.h>

namespace scenepick {

namespace model_input {

// One line saying what the file at `file` (size bytes, read from its start,
// not owned) declares beyond what it holds or the loader's limits take; no
// problem when nothing is wrong or the format is none of those checked here (GLB,
// PLY, OFF, Collada).
scenepick::Problem declaredProblem(std::FILE *file, std::uint64_t size);

} // namespace model_input

} // namespace scenepick
