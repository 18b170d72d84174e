// SPDX-License-Identifier: MIT
// CoutRedirect: the one guard through which the tests, the fuzzer, the soak
// and the bench silence or capture the library's console lines. While it
// lives, std::cout writes into another stream buffer; when it ends, std::cout
// gets its own buffer back. Not copyable: two guards restoring one buffer
// would undo each other out of order.
#pragma once

#include <iostream>
#include <streambuf>

namespace testing_gl {

// A stream buffer that swallows what is written to it, so the library's
// console lines cost their formatting and nothing more.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

class CoutRedirect {
public:
    // Into nowhere: a buffer the guard owns.
    CoutRedirect() : saved(std::cout.rdbuf(&nowhere)) {}
    // Into `to`, which the caller owns and keeps alive past the guard.
    explicit CoutRedirect(std::streambuf *to) : saved(std::cout.rdbuf(to)) {}
    ~CoutRedirect() { std::cout.rdbuf(saved); }

    CoutRedirect(const CoutRedirect &) = delete;
    CoutRedirect &operator=(const CoutRedirect &) = delete;

private:
    NullBuffer nowhere;    // Where the default guard sends the lines.
    std::streambuf *saved; // std::cout's buffer before the guard; not owned.
};

} // namespace testing_gl
