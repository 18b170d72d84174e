// SPDX-License-Identifier: MIT
#include <scenepick/NodeArena.h>

namespace scenepick {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 20; // About 1,500 quads and holders.
}

NodeArena::~NodeArena() {
    // Newest first: a child made after its parent goes before it.
    for (auto node = made.rbegin(); node != made.rend(); ++node) {
        (*node)->~Knot();
    }
}

void *NodeArena::room(std::size_t size, std::size_t align) {
    if (!blocks.empty()) {
        Block &last = blocks.back();
        const std::size_t start = (last.used + align - 1) / align * align;
        if (start + size <= last.capacity) {
            last.used = start + size;
            return last.bytes.get() + start;
        }
    }
    const std::size_t capacity = size > kBlockBytes ? size : kBlockBytes;
    // operator new[] of std::byte is aligned for any fundamental type.
    blocks.push_back(Block{std::make_unique<std::byte[]>(capacity), size, capacity});
    return blocks.back().bytes.get();
}

} // namespace scenepick
