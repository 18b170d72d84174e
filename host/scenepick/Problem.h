// SPDX-License-Identifier: MIT
// Problem: what went wrong, as the one line a host prints after the name of
// what it tried ("scenepick-demo: FILE: <reason>"); no reason means nothing
// went wrong. The one way the host layer and the demo report a failure: a
// call that can fail returns a Problem, or, when it also makes something, a
// Made<T> that holds what it made or the Problem. A plain value that owns
// its text.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace scenepick {

class [[nodiscard]] Problem {
public:
    // Nothing went wrong.
    Problem() = default;
    // An empty reason is no problem, so a check that found nothing returns
    // what it found as it is.
    explicit Problem(std::string reason) : why(std::move(reason)) {}

    // True when something went wrong.
    explicit operator bool() const { return !why.empty(); }
    // The one line; empty when nothing went wrong.
    const std::string &reason() const { return why; }

private:
    std::string why; // The reason, without a line break; owned.
};

// What a call made, or why it made nothing: exactly one of the two is set.
template <class T> struct [[nodiscard]] Made {
    std::unique_ptr<T> value; // What was made; null when problem is set.
    Problem problem;          // Why nothing was made.
};

} // namespace scenepick
