// SPDX-License-Identifier: MIT
#include "ConsoleLines.h"

namespace workshop {

// The base starts without a buffer because the member is not built yet; rdbuf then attaches it and
// clears the error state a null buffer sets.
ConsoleLines::ConsoleLines(std::ostream *echo) : std::ostream(nullptr), buffer(echo) {
    rdbuf(&buffer);
}

void ConsoleLines::Buffer::put(char c) {
    if (echo != nullptr) {
        echo->put(c);
    }
    if (c != '\n') {
        partial += c;
        return;
    }
    // A moved-from string's content is unspecified, hence the clear.
    done.push_back(std::move(partial));
    partial.clear();
    ++count;
    // Only the stored lines are capped; count keeps growing.
    if (done.size() > kMostLines) {
        done.pop_front();
    }
}

ConsoleLines::Buffer::int_type ConsoleLines::Buffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        put(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
}

std::streamsize ConsoleLines::Buffer::xsputn(const char *s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) {
        put(s[i]);
    }
    return n;
}

int ConsoleLines::Buffer::sync() {
    if (echo != nullptr) {
        echo->flush();
    }
    return 0;
}

} // namespace workshop
