// SPDX-License-Identifier: MIT
#include <scenepick/Printable.h>

#include <cstddef>

namespace scenepick {

namespace {

// How many bytes the valid UTF-8 sequence at text[i] holds; 0 when none
// starts there (a stray continuation, an overlong form, a surrogate, a value
// past U+10FFFF, a cut sequence).
std::size_t sequenceAt(const std::string &text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    // The lead byte alone fixes the length. 0x80 to 0xBF are continuations, 0xC0 and 0xC1 could
    // only begin overlong forms, and from 0xF5 up the value would pass U+10FFFF, so these give 0.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // Tested before any later byte is read, so byte(k) stays inside text below.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    if (length > 2) {
        const unsigned char second = byte(1);
        // Only the second byte can show these faults: E0 9F would be below U+0800, ED A0 starts
        // the surrogates at U+D800, F0 8F would be below U+10000, and F4 90 is U+110000.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return 0;
        }
    }
    return length;
}

// Takes the nonzero length sequenceAt() gave for i; the second byte is read only when that length
// is 2.
bool isControl(const std::string &text, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // U+0080 to U+009F: C2 80 to C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

void appendHex(std::string &out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
}

} // namespace

// The result holds no raw control character, and a backslash of the text is doubled, so it cannot
// be mistaken for the start of an escape.
std::string printable(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\' || c == '\n' || c == '\r' || c == '\t') {
            out += '\\';
            out += c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
            ++i;
            continue;
        }
        const std::size_t length = sequenceAt(text, i);
        if (length == 0 || isControl(text, i, length)) {
            // An invalid byte is escaped alone and the scan resumes at the next one: E2 41 gives
            // \xe2A. A valid two-byte control is escaped whole: C2 85 gives \xc2\x85.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k) {
                appendHex(out, static_cast<unsigned char>(text[i + k]));
            }
            i += bytes;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

} // namespace scenepick
