// SPDX-License-Identifier: MIT
#include <scenepick/Utf8Console.h>

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace scenepick {

// Sets the whole process's LC_CTYPE from the environment, which has to come first because
// nl_langinfo() answers for the current locale.
bool environmentIsUtf8() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::string utf8FromLatin1(const std::string &latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // c >> 6 is 2 or 3 here, so the lead is C2 or C3: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The base is built before converter exists, so it starts without a buffer. rdbuf() then attaches
// it and clears the bad state the null buffer set.
Utf8Console::Utf8Console(std::ostream &target) : std::ostream(nullptr), converter(target) {
    rdbuf(&converter);
}

// ISO-8859-1 is the first 256 code points: one byte below 0x80, two above.
bool Utf8Console::Converter::put(unsigned char c) {
    // Fetched for each byte, so a buffer the target is given later is used from then on.
    std::streambuf *out = target.rdbuf();
    if (out == nullptr) {
        return false;
    }
    if (c < 0x80) {
        return out->sputc(static_cast<char>(c)) != traits_type::eof();
    }
    const char two[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    return out->sputn(two, 2) == 2;
}

// An eof argument carries no character to write, so it is answered with success.
Utf8Console::Converter::int_type Utf8Console::Converter::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    return put(static_cast<unsigned char>(traits_type::to_char_type(c))) ? c : traits_type::eof();
}

// Counts the Latin-1 bytes taken, not the UTF-8 bytes sent, and stops at the first that fails, as
// the stream expects from a short write.
std::streamsize Utf8Console::Converter::xsputn(const char *s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n && put(static_cast<unsigned char>(s[done]))) {
        ++done;
    }
    return done;
}

// Passes the flush on; a target in a failed state gives -1, which marks this stream bad too.
int Utf8Console::Converter::sync() {
    target.flush();
    return target ? 0 : -1;
}

} // namespace scenepick
