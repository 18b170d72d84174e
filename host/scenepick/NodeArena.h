// SPDX-License-Identifier: MIT
// NodeArena: owns the nodes a host builds, allocated one after another in
// large blocks in the order they are made. A host that makes its nodes in
// the order the walk visits them (a parent, then its first child and that
// child's subtree, then the next) gets nodes that lie in memory as the walk
// reads them, each next to the one read before, instead of wherever the
// heap put each one. The arena destroys every node it made, newest first,
// when it is destroyed itself; nodes cannot be freed one by one.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <scenepick/knot.h>

namespace scenepick {

class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();

    // The nodes belong to the arena, which has no way to copy them.
    NodeArena(const NodeArena &) = delete;
    NodeArena &operator=(const NodeArena &) = delete;

    // Constructs a T from args right after the node made before it.
    template <class T, class... Args> T *make(Args &&...args) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned node");
        void *at = room(sizeof(T), alignof(T));
        T *node = new (at) T(std::forward<Args>(args)...);
        made.push_back(node);
        return node;
    }

    // How many nodes the arena holds.
    std::size_t size() const { return made.size(); }

private:
    // Aligned room for size bytes at the end of the last block, or in a new one.
    void *room(std::size_t size, std::size_t align);

    struct Block {
        std::unique_ptr<std::byte[]> bytes; // Owned storage; the nodes live in it.
        std::size_t used;                   // Bytes handed out from the start.
        std::size_t capacity;               // Bytes in the block.
    };
    std::vector<Block> blocks; // In order of allocation.
    std::vector<Knot *> made;  // Every node made, oldest first; owned, in the blocks.
};

} // namespace scenepick
