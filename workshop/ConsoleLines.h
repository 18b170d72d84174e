// SPDX-License-Identifier: MIT
// ConsoleLines: the console panel's store. A stream the library's console
// lines are written to (through a Utf8Console, so they arrive as UTF-8),
// kept as whole lines, the last kMostLines of them, and passed on to an echo
// stream when one is given (the program's standard output). Owns its lines;
// the echo is the host's.
#pragma once

#include <cstddef>
#include <deque>
#include <ostream>
#include <streambuf>
#include <string>

namespace workshop {

class ConsoleLines : public std::ostream {
public:
    static constexpr std::size_t kMostLines = 2000;

    explicit ConsoleLines(std::ostream *echo = nullptr);

    ConsoleLines(const ConsoleLines &) = delete;
    ConsoleLines &operator=(const ConsoleLines &) = delete;

    // Finished lines, oldest first, without their line ends.
    const std::deque<std::string> &lines() const { return buffer.done; }
    // Lines added since construction, dropped ones included: a panel
    // scrolls to the end when this grows.
    std::size_t total() const { return buffer.count; }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(std::ostream *echo) : echo(echo) {}
        std::deque<std::string> done;
        std::size_t count = 0;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char *s, std::streamsize n) override;
        int sync() override;

    private:
        void put(char c);
        std::ostream *echo;
        std::string partial; // The line being written.
    };

    Buffer buffer; // This stream's buffer; owned.
};

} // namespace workshop
