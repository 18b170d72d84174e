// SPDX-License-Identifier: MIT
// Utf8Console: the library's console lines are French in ISO-8859-1 (one
// byte per accented letter), which a UTF-8 terminal shows as garbage. A host
// whose terminal is UTF-8 wraps its stream in a Utf8Console and hands that
// to Selection::setOutput: every byte written is read as ISO-8859-1 and
// reaches the wrapped stream as UTF-8, line ends and flushes included. The
// wrapped stream is the host's and must outlive the wrapper.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace scenepick {

// Whether the character set of the locale the environment names (LC_ALL,
// LC_CTYPE, LANG) is UTF-8. Sets the program's LC_CTYPE from the
// environment to find out, and leaves the other categories (numbers among
// them) in the C locale.
bool environmentIsUtf8();

// latin1 read as ISO-8859-1, written as UTF-8.
std::string utf8FromLatin1(const std::string &latin1);

class Utf8Console : public std::ostream {
public:
    explicit Utf8Console(std::ostream &target);

    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    // Unbuffered: each byte goes on at once, so lines written to the target
    // directly interleave with ours in order.
    class Converter : public std::streambuf {
    public:
        explicit Converter(std::ostream &target) : target(target) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char *s, std::streamsize n) override;
        int sync() override;

    private:
        bool put(unsigned char c);
        std::ostream &target; // Where the UTF-8 goes; the host's.
    };

    Converter converter; // This stream's buffer; owned.
};

} // namespace scenepick
