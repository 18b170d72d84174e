// SPDX-License-Identifier: MIT
// printable: a string a model file supplies (a node's, a mesh's or a
// material's name, an image's path) made safe to show on a terminal or in a
// window title. A file's names are whatever its author, or its corrupter,
// wrote: an escape sequence printed raw retitles or recolours the user's
// terminal, a line end forges a line of output.
//
// Valid UTF-8 is kept as it is, accented letters and all. The backslash is
// shown as "\\"; a line feed, a carriage return and a tab as "\n", "\r" and
// "\t"; every other control character (C0, DEL, and C1 as UTF-8) and every
// byte that is not part of a valid UTF-8 sequence as "\x" and two lowercase
// hex digits, one per byte ("\x1b", "\x7f", "\xc2\x9b", "\xe9"). So the shown
// text holds no control character, and reads back to the bytes unambiguously.
#pragma once

#include <string>

namespace scenepick {

std::string printable(const std::string &text);

} // namespace scenepick
