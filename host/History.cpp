// SPDX-License-Identifier: MIT
#include <scenepick/History.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <scenepick/knot.h>

namespace scenepick {

// Taking the node as const selects the const accessors, so reading a pose does not make the node
// watched (knot.h).
Pose Pose::of(const Knot &node) {
    Pose p{};
    std::copy(node.getTranslation(), node.getTranslation() + 16, p.translation);
    std::copy(node.getRotation(), node.getRotation() + 16, p.rotation);
    std::copy(node.getScale(), node.getScale() + 16, p.scale);
    return p;
}

void Pose::applyTo(Knot &node) const {
    node.setTranslation(translation);
    node.setRotation(rotation);
    node.setScale(scale);
}

namespace {

// The 16 values as bits: -0 differs from 0, a NaN equals its own copy.
bool sameBits(const double *a, const double *b) {
    for (int i = 0; i < 16; ++i) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, &a[i], sizeof x);
        std::memcpy(&y, &b[i], sizeof y);
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Pose::sameAs(const Pose &other) const {
    return sameBits(translation, other.translation) && sameBits(rotation, other.rotation) &&
           sameBits(scale, other.scale);
}

// A capacity of 0 becomes 1: with a limit of 0, record would call pop_front on an empty history.
History::History(std::size_t capacity) : done(0), limit(std::max<std::size_t>(capacity, 1)) {
    // What keeps the default history of single-node steps under a megabyte
    // (History.h): the step, the one entry its vector holds and what the
    // allocator keeps beside it.
    static_assert(sizeof(Step) + sizeof(Entry) + 4 * sizeof(void *) < 1000,
                  "a step outgrew its budget");
}

// An id alone does not prove identity, so the serial taken at record time must match too. A node
// that has since come to hold the same id gives null and is left untouched.
Knot *History::nodeOf(const Entry &entry) {
    Knot *node = Knot::getNode(entry.change.node);
    return node != nullptr && node->serial() == entry.made ? node : nullptr;
}

void History::record(int node, const Pose &before, const Pose &after) {
    record(std::vector<Change>{Change{node, before, after}});
}

// Entries whose node is gone or whose two poses are bit-identical are left out.
void History::record(const std::vector<Change> &changes) {
    std::vector<Entry> entries;
    for (const Change &c : changes) {
        const Knot *changed = Knot::getNode(c.node);
        if (changed != nullptr && !c.before.sameAs(c.after)) {
            entries.push_back(Entry{c, changed->serial()});
        }
    }
    // Leaving before the erase below means that an edit that changed nothing keeps the steps still
    // open to redo.
    if (entries.empty()) {
        return;
    }
    // Undone steps go before the limit is checked. With a limit of 3, three steps and done at 1,
    // this leaves one step, so the new one makes two and the oldest is not pushed out.
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done), steps.end());
    if (steps.size() == limit) {
        steps.pop_front();
    }
    steps.push_back(Step{std::move(entries)});
    done = steps.size();
}

std::vector<int> History::apply(const Step &step, bool undo) {
    std::vector<int> reached;
    for (const Entry &e : step.entries) {
        if (Knot *node = nodeOf(e)) {
            (undo ? e.change.before : e.change.after).applyTo(*node);
            reached.push_back(e.change.node);
        }
    }
    return reached;
}

// done counts the steps in force: steps[done - 1] is the next to undo and steps[done] the next to
// redo.
std::vector<int> History::undoStep() {
    while (done > 0) {
        std::vector<int> reached = apply(steps[done - 1], true);
        if (!reached.empty()) {
            // The step stays in the list, now at index done, where redoStep looks for it.
            --done;
            return reached;
        }
        // No node of the step lives: the step is passed over, and dropped.
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done - 1));
        --done;
    }
    return {};
}

std::vector<int> History::redoStep() {
    while (done < steps.size()) {
        std::vector<int> reached = apply(steps[done], false);
        if (!reached.empty()) {
            ++done;
            return reached;
        }
        // done stays put, since the erase moves the following step into its index. With done at 1
        // of 3 steps, the old steps[2] is tried next as steps[1].
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done));
    }
    return {};
}

// For a step of several nodes this gives only the first one reached, in recorded order.
int History::undo() {
    const std::vector<int> reached = undoStep();
    return reached.empty() ? Knot::kNoSelection : reached.front();
}

int History::redo() {
    const std::vector<int> reached = redoStep();
    return reached.empty() ? Knot::kNoSelection : reached.front();
}

} // namespace scenepick
