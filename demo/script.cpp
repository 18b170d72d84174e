// SPDX-License-Identifier: MIT
#include "script.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include <scenepick/FileReplacer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace scenepick; // the host layer

namespace script {
namespace {

// Reads a replay script into events and works out the pointer paths its drags follow. load gathers
// the bytes of a file or of standard input; parse splits each line into words, and readLine passes
// them to the reader that kCommands pairs with the first word. A reader fills one Event and
// returns an empty string, or says what is wrong, and parse puts the script name and line in front
// of that. A single error empties the event list, so a faulty script yields messages and no
// events. dragPath and lassoPath later expand the stored points into motion positions.
struct Named {
    const char *name;
    int code;
};

constexpr Named kButtons[] = {
    {"left", kLeftButton}, {"middle", kMiddleButton}, {"right", kRightButton}};

constexpr Named kSpecials[] = {{"left", kKeyLeft},     {"up", kKeyUp},
                               {"right", kKeyRight},   {"down", kKeyDown},
                               {"pageup", kKeyPageUp}, {"pagedown", kKeyPageDown}};

// When no name matches, code keeps its old value. Callers rely on this to set a default first or
// to try a second table on the same word.
template <std::size_t N> bool lookUp(const Named (&table)[N], const std::string &word, int &code) {
    for (const Named &n : table) {
        if (word == n.name) {
            code = n.code;
            return true;
        }
    }
    return false;
}

bool wholeNumber(const std::string &word, int &value) {
    // Without this test an empty word would pass as 0, since strtol stops right at the terminating
    // null.
    if (word.empty()) {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The whole word must be used up: 12px stops at the p and is refused. The int limits matter
    // where long is wider: 3000000000 fits a 64-bit long, but the cast below would change it.
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

namespace {

// text in quotes and escaped, cut after `shown` bytes with the length said.
std::string quotedUpTo(const std::string &text, std::size_t shown) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        // Taken as unsigned so that bytes from 0x80 up compare as large values and print as two
        // hex digits, where a signed char would be negative.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            // Room for a backslash, an x, two hex digits and the terminating null.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '\'';
    // The limit counts bytes of the input, not of the escaped output. With a limit of 40, a
    // 45-byte word shows its first 40 bytes and then "... (45 bytes)".
    if (text.size() > shown) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

} // namespace

std::string quoted(const std::string &text) {
    return quotedUpTo(text, 40);
}

// Paths get a far higher limit than other words, so that a message names the file in full.
std::string quotedPath(const std::string &path) {
    return quotedUpTo(path, PATH_MAX);
}

namespace {

bool endsWith(const std::string &s, const std::string &tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns what keeps a shot from being written at path, or "": what the
// file replacer the shot is written through would refuse.
std::string shotTargetProblem(const std::string &path) {
    // Asked while the script is being parsed, so a target that cannot be written is reported
    // before any event runs. The shot itself can still fail later, which replay handles.
    const FileReplacer::Obstacle p = FileReplacer::check(path);
    switch (p.kind) {
    case FileReplacer::Obstacle::None: return "";
    case FileReplacer::Obstacle::IsDirectory:
        return "shot file " + quotedPath(path) + " is a directory";
    case FileReplacer::Obstacle::NotRegular:
        return "shot file " + quotedPath(path) + " is not a regular file";
    case FileReplacer::Obstacle::CannotReplace:
        return "cannot write shot file " + quotedPath(path) + ": " + p.reason;
    case FileReplacer::Obstacle::Folder:
        return "cannot create a file in directory " + quotedPath(p.folder) + ": " + p.reason;
    }
    return p.reason;
}

// Appends everything fd yields to text, up to kMaxScriptBytes. Returns ""
// or why it stopped.
std::string readAll(int fd, std::string &text) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) {
            return "";
        }
        if (n < 0) {
            // A signal interrupted the read before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        // Tested before appending, so text never grows past the limit, even from a pipe whose
        // length is not known beforehand.
        if (text.size() + static_cast<std::size_t>(n) > kMaxScriptBytes) {
            return "longer than " + std::to_string(kMaxScriptBytes) + " bytes";
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Each reader fills event from the words of one line (the command first)
// or returns what is wrong with them.
using Words = std::vector<std::string>;

// Reads w[at] and w[at + 1] without a bounds check; callers must have checked the word count. The
// two names only serve the message.
std::string readPoint(const Words &w, std::size_t at, int &x, int &y, const char *xName,
                      const char *yName) {
    if (!wholeNumber(w[at], x)) {
        return std::string(xName) + " " + quoted(w[at]) + " is not a whole number";
    }
    if (!wholeNumber(w[at + 1], y)) {
        return std::string(yName) + " " + quoted(w[at + 1]) + " is not a whole number";
    }
    return "";
}

// A drag's last word: a button, or a modifier held with the left button.
constexpr Named kDragModifiers[] = {{"shift", kShift}, {"ctrl", kCtrl}};

// The word at this index is optional. For "shift" the first lookup fails and leaves the left
// button in place, then the second sets the modifier, which gives a Shift drag with the left
// button.
std::string readDragButton(const Words &w, std::size_t at, Event &event) {
    event.button = kLeftButton;
    if (w.size() > at && !lookUp(kButtons, w[at], event.button) &&
        !lookUp(kDragModifiers, w[at], event.modifiers)) {
        return "unknown button " + quoted(w[at]) + " (left, right, middle, shift or ctrl)";
    }
    return "";
}

std::string readClick(const Words &w, Event &event) {
    event.kind = Event::Click;
    // Counts include the command word: three words are click X Y, four add the button.
    if (w.size() < 3) {
        return "click needs X and Y";
    }
    if (w.size() > 4) {
        return "click takes X Y and a button, nothing more";
    }
    const std::string wrong = readPoint(w, 1, event.x, event.y, "X", "Y");
    if (!wrong.empty()) {
        return wrong;
    }
    if (w.size() == 3) {
        event.button = kLeftButton;
        return "";
    }
    // Shift with the left button: a Shift+click.
    if (w[3] == "shift") {
        event.button = kLeftButton;
        event.modifiers = kShift;
        return "";
    }
    event.button = kLeftButton;
    if (!lookUp(kButtons, w[3], event.button)) {
        return "unknown button " + quoted(w[3]) + " (left, right, middle or shift)";
    }
    return "";
}

// box X0 Y0 X1 Y1 [through]: a left drag that starts on empty space.
std::string readBox(const Words &w, Event &event) {
    event.kind = Event::Box;
    event.button = kLeftButton;
    if (w.size() < 5) {
        return "box needs X0 Y0 X1 Y1";
    }
    if (w.size() > 6) {
        return "box takes X0 Y0 X1 Y1 and through, nothing more";
    }
    std::string wrong = readPoint(w, 1, event.x, event.y, "X0", "Y0");
    if (wrong.empty()) {
        wrong = readPoint(w, 3, event.toX, event.toY, "X1", "Y1");
    }
    if (wrong.empty() && w.size() == 6) {
        if (w[5] != "through") {
            return "box takes through after its corners, not " + quoted(w[5]);
        }
        // through travels as the Alt modifier, which replay passes along with both the press and
        // the release.
        event.modifiers = kAlt;
    }
    return wrong;
}

// lasso X0 Y0 X1 Y1 X2 Y2 ... [through]: a Ctrl drag along the outline.
std::string readLasso(const Words &w, Event &event) {
    event.kind = Event::Lasso;
    event.button = kLeftButton;
    event.modifiers = kCtrl;
    // end is one past the last coordinate. "lasso 0 0 9 0 9 9" has 7 words, so end - 1 is 6
    // numbers, or three points; with through added there are 8 words and end drops back to 7.
    std::size_t end = w.size();
    if (end > 1 && w[end - 1] == "through") {
        event.modifiers |= kAlt;
        --end;
    }
    if ((end - 1) % 2 != 0) {
        return "lasso takes pairs X Y, and through at the end";
    }
    if (end - 1 < 6) {
        return "lasso needs at least three points X Y";
    }
    for (std::size_t at = 1; at < end; at += 2) {
        Point p{};
        // Points are numbered from 0 in messages: a bad word at index 5 is reported as X2.
        const std::string n = std::to_string((at - 1) / 2);
        const std::string wrong = readPoint(w, at, p.x, p.y, ("X" + n).c_str(), ("Y" + n).c_str());
        if (!wrong.empty()) {
            return wrong;
        }
        event.points.push_back(p);
    }
    // replay presses at x, y and releases at toX, toY for each kind of drag, so the ends of the
    // outline are copied there.
    event.x = event.points.front().x, event.y = event.points.front().y;
    event.toX = event.points.back().x, event.toY = event.points.back().y;
    return "";
}

std::string readDrag(const Words &w, Event &event) {
    event.kind = Event::Drag;
    if (w.size() < 5) {
        return "drag needs X0 Y0 X1 Y1";
    }
    if (w.size() > 6) {
        return "drag takes X0 Y0 X1 Y1 and a button, nothing more";
    }
    std::string wrong = readPoint(w, 1, event.x, event.y, "X0", "Y0");
    if (wrong.empty()) {
        wrong = readPoint(w, 3, event.toX, event.toY, "X1", "Y1");
    }
    return wrong.empty() ? readDragButton(w, 5, event) : wrong;
}

std::string readHover(const Words &w, Event &event) {
    event.kind = Event::Hover;
    if (w.size() != 3) {
        return "hover takes X and Y";
    }
    return readPoint(w, 1, event.x, event.y, "X", "Y");
}

std::string readWheel(const Words &w, Event &event) {
    event.kind = Event::Wheel;
    constexpr Named kWays[] = {{"up", kWheelUp}, {"down", kWheelDown}};
    // The direction is stored as a button code, because replay sends a wheel step through the
    // mouse callback.
    if (w.size() != 2 || !lookUp(kWays, w[1], event.button)) {
        return "wheel takes up or down";
    }
    return "";
}

// Keys a script cannot write as themselves.
constexpr Named kKeyNames[] = {
    {"space", ' '}, {"ctrl-s", kKeyCtrlS}, {"ctrl-z", kKeyCtrlZ}, {"ctrl-y", kKeyCtrlY}};

std::string readKey(const Words &w, Event &event) {
    event.kind = Event::Key;
    if (w.size() != 2) {
        return "key takes one character, space, escape, ctrl-s, ctrl-z or ctrl-y";
    }
    // The named key becomes its own kind of event, which replay sends to the escape callback
    // instead of keyboard. It therefore does not count as the quitting key that parse looks for.
    if (w[1] == "escape") {
        event.kind = Event::Escape;
        event.code = kKeyEscape;
        return "";
    }
    if (lookUp(kKeyNames, w[1], event.code)) {
        return "";
    }
    // Length is in bytes, so a character that UTF-8 encodes in several bytes is refused here.
    if (w[1].size() != 1) {
        return "unknown key name " + quoted(w[1]) +
               " (one character, space, escape, ctrl-s, ctrl-z or ctrl-y)";
    }
    event.code = static_cast<unsigned char>(w[1][0]);
    return "";
}

std::string readSpecial(const Words &w, Event &event) {
    event.kind = Event::Special;
    if (w.size() != 2) {
        return "special takes one key name";
    }
    if (!lookUp(kSpecials, w[1], event.code)) {
        return "unknown special key " + quoted(w[1]) + " (left, up, right, down, pageup, pagedown)";
    }
    return "";
}

std::string readShot(const Words &w, Event &event) {
    event.kind = Event::Shot;
    if (w.size() != 2) {
        return "shot takes one file name";
    }
    event.path = w[1];
    // Besides the ending, a name must stand before it: a bare ".png" has size 4, and "out/.png"
    // ends in "/.png", so both are refused.
    if (!endsWith(event.path, ".png") || event.path.size() == 4 || endsWith(event.path, "/.png")) {
        return "shot file " + quotedPath(event.path) + " must be a name ending in .png";
    }
    return shotTargetProblem(event.path);
}

std::string readNodes(const Words &w, Event &event) {
    event.kind = Event::Nodes;
    return w.size() == 1 ? "" : "nodes takes nothing";
}

std::string readSave(const Words &w, Event &event) {
    event.kind = Event::Save;
    if (w.size() > 2) {
        return "save takes one file name, or none for the --save file";
    }
    event.path = w.size() == 2 ? w[1] : "";
    return "";
}

struct Command {
    const char *name;
    std::string (*read)(const Words &, Event &);
};

// The order here is also the order in which the unknown command message lists the names. A new
// command needs its reader and a row in this table.
constexpr Command kCommands[] = {
    {"click", readClick}, {"drag", readDrag},   {"box", readBox},  {"lasso", readLasso},
    {"hover", readHover}, {"wheel", readWheel}, {"key", readKey},  {"special", readSpecial},
    {"shot", readShot},   {"nodes", readNodes}, {"save", readSave}};

// w must hold at least one word; parse skips blank lines before calling this.
std::string readLine(const Words &w, Event &event) {
    for (const Command &c : kCommands) {
        if (w[0] == c.name) {
            return c.read(w, event);
        }
    }
    std::string known;
    constexpr std::size_t kCount = sizeof kCommands / sizeof kCommands[0];
    // Commas separate the names and " or " comes before the last, so the list ends in "nodes or
    // save".
    for (std::size_t i = 0; i < kCount; ++i) {
        known += (i == 0 ? "" : i + 1 == kCount ? " or " : ", ") + std::string(kCommands[i].name);
    }
    return "unknown command " + quoted(w[0]) + " (" + known + ")";
}

} // namespace

scenepick::Problem load(const std::string &path, std::string &text) {
    const bool useStdin = path == "-";
    const int fd = useStdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return scenepick::Problem(std::strerror(errno));
    }
    std::string whole;
    const std::string why = readAll(fd, whole);
    // Standard input was not opened here, so it is left open. The reason for a failed read is
    // already held as text, so close cannot disturb it through errno.
    if (!useStdin) {
        close(fd);
    }
    // The caller's text is replaced only after a complete read; on failure it stays as it was.
    if (why.empty()) {
        text = std::move(whole);
    }
    return scenepick::Problem(why);
}

Parsed parse(std::istream &in, const std::string &name) {
    Parsed result;
    result.name = name;
    int escapeLine = 0;        // Line of the first Escape key, 0 before one.
    bool refusedAfter = false; // Whether an event after it has been refused.
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::istringstream words(text);
        std::vector<std::string> w;
        // Words split at any white space, so a file name cannot contain a space, and the carriage
        // return of a CRLF line ending is dropped.
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        // Blank and # lines are skipped but still counted, so the line numbers in messages match
        // the script.
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        Event event{};
        event.line = line;
        std::string wrong = readLine(w, event);
        // A line that is wrong in itself keeps its own message even after the Escape key; only a
        // line that would otherwise be accepted is refused for its position.
        if (wrong.empty() && escapeLine != 0) {
            // One message says it; the events after that one add nothing.
            if (refusedAfter) {
                continue;
            }
            refusedAfter = true;
            wrong = "nothing runs after the Escape key of line " + std::to_string(escapeLine) +
                    ", which quits";
        }
        if (wrong.empty()) {
            // Matches only a key given as the Escape character itself, since the name escape
            // produces Event::Escape. Later lines are still parsed, so their errors are reported
            // too.
            if (event.kind == Event::Key && event.code == kKeyEscape) {
                escapeLine = line;
            }
            result.events.push_back(event);
        } else {
            result.errors.push_back(name + ":" + std::to_string(line) + ": " + wrong);
        }
    }
    // The good events are dropped as well, so a caller cannot run part of a script that has
    // errors.
    if (!result.errors.empty()) {
        result.events.clear();
    }
    return result;
}

namespace {

// The motion events from a to b, a left out, b the last.
void walkTo(Point a, Point b, std::vector<Point> &path) {
    // Pixels between two motion events at most: a hand's pace at GLUT's
    // motion rate, and fine enough that a drag's end does not hang on
    // how it was cut.
    constexpr long long kStride = 4;
    // Widened before subtracting, because the distance between two ints can exceed the int range.
    const long long dx = static_cast<long long>(b.x) - a.x;
    const long long dy = static_cast<long long>(b.y) - a.y;
    const long long longest = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    // A drag across the whole int range is not cut finer than a screen.
    const long long steps = std::clamp<long long>((longest + kStride - 1) / kStride, 1, 4096);
    // For 10 pixels along x the step count is (10 + 3) / 4 = 3, giving offsets 3, 6 and 10. Each
    // position is computed from a, so rounding does not build up and the last lands exactly on b.
    // When a equals b there is still one step, which yields b once.
    for (long long i = 1; i <= steps; ++i) {
        path.push_back(
            {static_cast<int>(a.x + dx * i / steps), static_cast<int>(a.y + dy * i / steps)});
    }
}

} // namespace

// Each segment leaves out its start, so a corner shared by two segments appears once. The first
// point is absent because the press happens there, and no segment is added from the last point
// back to the first.
std::vector<Point> lassoPath(const Event &lasso) {
    std::vector<Point> path;
    for (std::size_t i = 1; i < lasso.points.size(); ++i) {
        walkTo(lasso.points[i - 1], lasso.points[i], path);
    }
    return path;
}

// Serves both drag and box events, which store their two ends in the same fields.
std::vector<Point> dragPath(const Event &drag) {
    std::vector<Point> path;
    walkTo({drag.x, drag.y}, {drag.toX, drag.toY}, path);
    return path;
}

} // namespace script
