#include <scenepick/History.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <scenepick/knot.h>

namespace scenepick {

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

History::History(std::size_t capacity) : done(0), limit(std::max<std::size_t>(capacity, 1)) {
    // What keeps the default history under a megabyte (History.h).
    static_assert(sizeof(Step) < 800, "a step outgrew its budget");
}

Knot *History::nodeOf(const Step &step) {
    Knot *node = Knot::getNode(step.node);
    return node != nullptr && node->serial() == step.made ? node : nullptr;
}

void History::record(int node, const Pose &before, const Pose &after) {
    const Knot *changed = Knot::getNode(node);
    if (changed == nullptr || before.sameAs(after)) {
        return;
    }
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done), steps.end());
    if (steps.size() == limit) {
        steps.pop_front();
    }
    steps.push_back(Step{node, changed->serial(), before, after});
    done = steps.size();
}

int History::undo() {
    while (done > 0) {
        const Step &step = steps[done - 1];
        if (Knot *node = nodeOf(step)) {
            step.before.applyTo(*node);
            --done;
            return step.node;
        }
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done - 1));
        --done;
    }
    return -1;
}

int History::redo() {
    while (done < steps.size()) {
        const Step &step = steps[done];
        if (Knot *node = nodeOf(step)) {
            step.after.applyTo(*node);
            ++done;
            return step.node;
        }
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done));
    }
    return -1;
}

} // namespace scenepick
