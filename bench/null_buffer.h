// A stream buffer that swallows what is written to it, so the library's
// console lines cost their formatting and nothing more.
#pragma once

#include <streambuf>

namespace bench {

class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

} // namespace bench
