// History: the undo and redo steps of the changes made to nodes' matrices.
// A step holds one node's identity and serial and its translation, rotation
// and scale before and after the change, copied value for value, so that
// undoing and redoing restore them bit for bit. The history owns its steps
// (at most its capacity; the oldest go first) and refers to nodes by
// identity and serial only, so a node the host destroys is passed over,
// never touched, and so is a node made later that bears its identity (the
// identities go round, knot.h says; serials never do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

class Knot;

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

class History {
public:
    // Enough for a long session; a step is two poses, an identity and a
    // serial (History.cpp holds it under 800 bytes), so the default history
    // stays under a megabyte.
    static constexpr std::size_t kDefaultCapacity = 1000;

    // Keeps at most `capacity` steps (at least one).
    explicit History(std::size_t capacity = kDefaultCapacity);

    // One step: the live node of identity `node` went from `before` to
    // `after`. A step that changes nothing is not kept, nor one for an
    // identity no live node bears. Drops the steps that could be redone,
    // and the oldest step once the history is full.
    void record(int node, const Pose &before, const Pose &after);

    // Gives the node of the latest step its pose from before the step, and
    // returns its identity; -1 when there is nothing to undo. Steps whose
    // node no longer lives (whatever node bears its identity now) are
    // dropped on the way.
    int undo();
    // Gives the node of the step last undone its pose after the step, and
    // returns its identity; -1 when there is nothing to redo. Passes over
    // dead nodes' steps as undo does.
    int redo();

    std::size_t undoable() const { return done; }
    std::size_t redoable() const { return steps.size() - done; }
    std::size_t capacity() const { return limit; }

private:
    struct Step {
        int node;           // Identity of the node changed.
        std::uint64_t made; // Its serial: which node of that identity.
        Pose before;
        Pose after;
    };

    // The node a step changed, if it still lives.
    static Knot *nodeOf(const Step &step);

    std::deque<Step> steps; // Oldest first; those from `done` on were undone.
    std::size_t done;       // Steps in effect: the next undo takes steps[done - 1].
    std::size_t limit;      // Most steps kept.
};

} // namespace scenepick
