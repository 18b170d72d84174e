#include "script.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <unistd.h>

namespace script {
namespace {

struct Named {
    const char *name;
    int code;
};

constexpr Named kButtons[] = {
    {"left", LEFT_BUTTON}, {"middle", MIDDLE_BUTTON}, {"right", RIGHT_BUTTON}};

constexpr Named kSpecials[] = {{"left", KEY_LEFT},      {"up", KEY_UP},
                               {"right", KEY_RIGHT},    {"down", KEY_DOWN},
                               {"pageup", KEY_PAGE_UP}, {"pagedown", KEY_PAGE_DOWN}};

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
    if (word.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

bool endsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns what keeps a new file from being made at path, or "" when nothing
// does. Tries for real, with a probe file it removes at once: permission bits
// say little to root or on a read-only mount.
std::string unwritable(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    std::string probe = dir + "/.scenepick-probe-XXXXXX";
    const int fd = mkstemp(&probe[0]);
    if (fd < 0) {
        return "cannot create a file in directory '" + dir + "': " + std::strerror(errno);
    }
    close(fd);
    unlink(probe.c_str());
    return "";
}

// Fills event from the words of one line, or returns what is wrong with them.
std::string readLine(const std::vector<std::string> &w, Event &event) {
    const std::string &command = w[0];
    const std::size_t args = w.size() - 1;
    if (command == "click") {
        event.kind = Event::CLICK;
        if (args < 2) {
            return "click needs X and Y";
        }
        if (args > 3) {
            return "click takes X Y and a button, nothing more";
        }
        if (!wholeNumber(w[1], event.x)) {
            return "X '" + w[1] + "' is not a whole number";
        }
        if (!wholeNumber(w[2], event.y)) {
            return "Y '" + w[2] + "' is not a whole number";
        }
        event.button = LEFT_BUTTON;
        if (args == 3 && !lookUp(kButtons, w[3], event.button)) {
            return "unknown button '" + w[3] + "' (left, right or middle)";
        }
        return "";
    }
    if (command == "key") {
        event.kind = Event::KEY;
        if (args != 1) {
            return "key takes one character, or space";
        }
        if (w[1] == "space") {
            event.code = ' ';
        } else if (w[1].size() == 1) {
            event.code = static_cast<unsigned char>(w[1][0]);
        } else {
            return "unknown key name '" + w[1] + "' (one character, or space)";
        }
        return "";
    }
    if (command == "special") {
        event.kind = Event::SPECIAL;
        if (args != 1) {
            return "special takes one key name";
        }
        if (!lookUp(kSpecials, w[1], event.code)) {
            return "unknown special key '" + w[1] + "' (left, up, right, down, pageup, pagedown)";
        }
        return "";
    }
    if (command == "shot") {
        event.kind = Event::SHOT;
        if (args != 1) {
            return "shot takes one file name";
        }
        event.path = w[1];
        if (!endsWith(event.path, ".png") || event.path.size() == 4 ||
            endsWith(event.path, "/.png")) {
            return "shot file '" + event.path + "' must be a name ending in .png";
        }
        return unwritable(event.path);
    }
    return "unknown command '" + command + "' (click, key, special or shot)";
}

} // namespace

Parsed parse(std::istream &in, const std::string &name) {
    Parsed result;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        Event event{};
        event.line = line;
        const std::string wrong = readLine(w, event);
        if (wrong.empty()) {
            result.events.push_back(event);
        } else {
            result.errors.push_back(name + ":" + std::to_string(line) + ": " + wrong);
        }
    }
    if (!result.errors.empty()) {
        result.events.clear();
    }
    return result;
}

} // namespace script
