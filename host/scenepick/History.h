// SPDX-License-Identifier: MIT
// History: the undo and redo steps of the changes made to nodes' matrices.
// A step holds, for each node one gesture or key changed (one node, or every
// member of a selection set), the node's identity and serial and its
// translation, rotation and scale before and after the change, copied value
// for value, so that undoing and redoing restore them bit for bit. The
// history owns its steps (at most its capacity; the oldest go first) and
// refers to nodes by identity and serial only, so a node the host destroys
// is passed over, never touched, and so is a node made later that bears its
// identity (the identities go round, knot.h says; serials never do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <scenepick/knot.h>

namespace scenepick {

// The three matrices that place a node's children, as one value.
struct Pose {
    double translation[16];
    double rotation[16];
    double scale[16];

    // The node's matrices as they stand.
    static Pose of(const Knot &node);
    // Writes the three matrices back into the node, value for value.
    void applyTo(Knot &node) const;
    // Bit for bit: a matrix that changed by a rounding, or from 0 to -0, differs.
    bool sameAs(const Pose &other) const;
};

// What one step did to one node.
struct Change {
    int node; // Identity of the node changed.
    Pose before;
    Pose after;
};

class History {
public:
    // Enough for a long session; a step of one node is two poses, an
    // identity and a serial (History.cpp holds it, with its heap, under 1000
    // bytes), so the default history of single-node steps stays under a
    // megabyte.
    static constexpr std::size_t kDefaultCapacity = 1000;

    // Keeps at most `capacity` steps (at least one).
    explicit History(std::size_t capacity = kDefaultCapacity);

    // One step: the live node of identity `node` went from `before` to
    // `after`. A step that changes nothing is not kept, nor one for an
    // identity no live node bears. Drops the steps that could be redone,
    // and the oldest step once the history is full.
    void record(int node, const Pose &before, const Pose &after);
    // One step of several nodes at once, undone and redone together. The
    // changes that change nothing, or name no live node, are left out; a
    // step left with none is not kept.
    void record(const std::vector<Change> &changes);

    // Gives the node of the latest step its pose from before the step, and
    // returns its identity; Knot::kNoSelection when there is nothing to undo. Steps whose
    // node no longer lives (whatever node bears its identity now) are
    // dropped on the way.
    int undo();
    // Gives the node of the step last undone its pose after the step, and
    // returns its identity; Knot::kNoSelection when there is nothing to redo. Passes over
    // dead nodes' steps as undo does.
    int redo();
    // The same, for the latest step whole: every node of it that still lives
    // gets its pose from before (after), and their identities are returned
    // in the order recorded; empty when there is nothing to undo (redo).
    std::vector<int> undoStep();
    std::vector<int> redoStep();

    std::size_t undoable() const { return done; }
    std::size_t redoable() const { return steps.size() - done; }
    std::size_t capacity() const { return limit; }

private:
    // One node's change and its serial: which node of that identity.
    struct Entry {
        Change change;
        std::uint64_t made;
    };
    // One entry per node, so that each node's identity and serial are
    // checked on their own when the step is undone or redone.
    struct Step {
        std::vector<Entry> entries;
    };
    // Gives each live node of the step its before (undo) or after pose.
    static std::vector<int> apply(const Step &step, bool undo);

    // The node an entry changed, if it still lives.
    static Knot *nodeOf(const Entry &entry);

    std::deque<Step> steps; // Oldest first; those from `done` on were undone.
    std::size_t done;       // Steps in effect: the next undo takes steps[done - 1].
    std::size_t limit;      // Most steps kept.
};

} // namespace scenepick
