// SPDX-License-Identifier: MIT
// SelectionSet: the nodes a Manipulator acts on at once, by identity, in the
// order they joined; the last is the active member, the one the library's
// Selection holds. It owns nothing but the identities, so a member the host
// destroys is simply passed over and dropped at the next look.
#pragma once

#include <vector>

namespace scenepick {

class SelectionSet {
public:
    // The live members, each once, active member last.
    std::vector<int> members() const;
    // The active member; -1 when the set holds no live node.
    int active() const;
    bool contains(int node) const;
    bool empty() const { return members().empty(); }

    // Takes node out if it is in, else adds it as the active member. Says
    // whether it is in the set afterwards.
    bool toggle(int node);
    // Adds each node not yet in (those already in keep their place), the
    // last one named becoming the active member.
    void add(const std::vector<int> &nodes);
    // The set becomes exactly these live nodes, each once, the last active.
    void assign(const std::vector<int> &nodes);
    void clear() { ids.clear(); }

private:
    // Drops identities no live node bears and repeats (the later kept).
    static std::vector<int> live(const std::vector<int> &nodes);

    std::vector<int> ids; // Members in the order they joined.
};

} // namespace scenepick
