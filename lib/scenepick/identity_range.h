// SPDX-License-Identifier: MIT
// IdentityRange: hands out node identities, the non-negative ints, one at a
// time in ascending order. Knot keeps the one range of the process.
//
// An identity is also an OpenGL selection name and must never meet the
// negative values that stand for no node (-1) and for the inside of an
// outline (-2), so the range never goes past INT_MAX. A long-running host
// that builds and destroys nodes (every model load makes two per node of the
// file) can reach that end; the range then starts again at 0 and hands out
// only identities that no live node bears, still in ascending order from
// where it stopped. A freed identity thus comes back only after every other
// identity has been handed out since it was freed (2^31 constructions).
// When every identity is in use, taking one throws std::overflow_error.
// An identity is thus unique among the live nodes only; what must tell a
// node from an earlier bearer of its identity uses Knot::serial().
#pragma once

#include <climits>
#include <stdexcept>

namespace scenepick {

class IdentityRange {
public:
    // first: the first identity handed out, 0 or more.
    constexpr explicit IdentityRange(int first = 0) : next(first) {}

    // The range as it stands once it has gone round, looking at next first:
    // where a process is after 2^31 constructions, for tests to start from.
    static constexpr IdentityRange goneRound(int next) {
        IdentityRange range(next);
        range.wrapped = true;
        return range;
    }

    // The next identity; inUse(id) says whether a live node bears id, and
    // is asked only once the range has gone round.
    template <typename InUse> int take(const InUse &inUse) {
        if (!wrapped) {
            const int id = next;
            advance();
            return id;
        }
        for (long long tried = 0; tried <= INT_MAX; ++tried) {
            const int id = next;
            advance();
            if (!inUse(id)) {
                return id;
            }
        }
        throw std::overflow_error("every node identity is in use");
    }

private:
    void advance() {
        if (next == INT_MAX) {
            next = 0;
            wrapped = true;
        } else {
            ++next;
        }
    }

    int next;             // The identity looked at first by the next take.
    bool wrapped = false; // Whether INT_MAX has been handed out.
};

} // namespace scenepick
