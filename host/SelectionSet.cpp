// SPDX-License-Identifier: MIT
#include <scenepick/SelectionSet.h>

#include <algorithm>
#include <unordered_set>

#include <scenepick/knot.h>

namespace scenepick {

// Drops identities that no longer name a node, and repeats: 3, 5, 3 gives 5, 3. Order matters
// because the last entry is the active one.
std::vector<int> SelectionSet::live(const std::vector<int> &nodes) {
    // From the back, so that a repeated identity keeps its last place.
    std::vector<int> out;
    std::unordered_set<int> seen;
    for (auto at = nodes.rbegin(); at != nodes.rend(); ++at) {
        if (Knot::getNode(*at) != nullptr && seen.insert(*at).second) {
            out.push_back(*at);
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<int> SelectionSet::members() const {
    return live(ids);
}

// The last identity whose node still exists, or -1. Dead ones after it are skipped, not removed,
// so the active part falls back to the one chosen before.
int SelectionSet::active() const {
    for (auto at = ids.rbegin(); at != ids.rend(); ++at) {
        if (Knot::getNode(*at) != nullptr) {
            return *at;
        }
    }
    return -1;
}

bool SelectionSet::contains(int node) const {
    return Knot::getNode(node) != nullptr && std::find(ids.begin(), ids.end(), node) != ids.end();
}

// Returns whether node is in the set afterwards, so false means either taken out or naming no
// node. A node put in goes last and becomes active.
bool SelectionSet::toggle(int node) {
    ids = live(ids);
    const auto at = std::find(ids.begin(), ids.end(), node);
    if (at != ids.end()) {
        ids.erase(at);
        return false;
    }
    if (Knot::getNode(node) == nullptr) {
        return false;
    }
    ids.push_back(node);
    return true;
}

void SelectionSet::add(const std::vector<int> &nodes) {
    std::vector<int> all = live(ids);
    for (int n : live(nodes)) {
        if (std::find(all.begin(), all.end(), n) == all.end()) {
            all.push_back(n);
        }
    }
    // The last one named is active even if it was in already.
    const std::vector<int> named = live(nodes);
    if (!named.empty()) {
        // The find cannot miss, since the loop above put each live named node in all. With 1, 2, 3
        // held, adding 4, 1 gives 2, 3, 4, 1.
        all.erase(std::find(all.begin(), all.end(), named.back()));
        all.push_back(named.back());
    }
    ids = std::move(all);
}

void SelectionSet::assign(const std::vector<int> &nodes) {
    ids = live(nodes);
}

} // namespace scenepick
