// SPDX-License-Identifier: MIT
#include "Commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace workshop {

namespace {

struct PanelCommand {
    const char *name;
    int arguments; // -1: one or more words, joined (a name or a path with spaces).
    bool numbers;  // The arguments are numbers.
};
// The first word of a script line is looked up here, and a word not in the table leaves the line
// to the demo's reader. The -2 of "handle" is no count: it sends the command to its own branch in
// check().
constexpr PanelCommand kPanelCommands[] = {
    {"select", -1, false}, {"translation", 3, true}, {"rotation", 3, true}, {"scale", 3, true},
    {"undo", 0, false},    {"redo", 0, false},       {"open", -1, false},   {"saveas", -1, false},
    {"gizmo", 1, false},   {"handle", -2, false},
};

// Indexed by the value of Gizmo::Handle, so the names must stand in the enum's order from 0 to
// CubeZ. handleName() and handleNamed() both rely on it.
constexpr const char *kHandleNames[] = {"",        "arrowx",  "arrowy", "arrowz", "planeyz",
                                        "planezx", "planexy", "ringx",  "ringy",  "ringz",
                                        "cubex",   "cubey",   "cubez"};

const PanelCommand *panelCommand(const std::string &word) {
    for (const PanelCommand &c : kPanelCommands) {
        if (word == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// The whole word must be read: "1.5x" stops strtod at the x and fails. "inf", "nan" and an
// overflow such as "1e999" fail the finite test.
bool isNumber(const std::string &word) {
    char *end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && std::isfinite(v);
}

// What is wrong with a panel command's words; "" for nothing.
std::string check(const PanelCommand &c, std::vector<std::string> &w) {
    // w[0] is the command itself, so "scale 1 2 3" has four words and gives 3.
    const int given = static_cast<int>(w.size()) - 1;
    if (c.arguments == -2) {
        scenepick::Gizmo::Handle h{};
        // The size test comes first because it guards the indexing after it. "handle arrowx 10 -5
        // ctrl" is the longest form, five words.
        if (w.size() < 4 || w.size() > 5 || !handleNamed(w[1], h) || h == scenepick::Gizmo::None ||
            !isNumber(w[2]) || !isNumber(w[3]) || (w.size() == 5 && w[4] != "ctrl")) {
            return "handle takes a handle's name (arrowx ... cubez), DX, DY and maybe ctrl";
        }
        return "";
    }
    if (c.arguments < 0) {
        if (given < 1) {
            return std::string(c.name) + " needs a name";
        }
        // The rest of the line, spaces and all, as one word.
        std::string joined = w[1];
        for (std::size_t k = 2; k < w.size(); ++k) {
            joined += ' ' + w[k];
        }
        // The caller stores w as changed here: "open my file.obj" ends as the two words "open" and
        // "my file.obj", so the name is whole in w[1].
        w.resize(2);
        w[1] = joined;
        return "";
    }
    if (given != c.arguments) {
        return std::string(c.name) + (c.arguments == 0
                                          ? " takes nothing"
                                          : " takes " + std::to_string(c.arguments) + " numbers");
    }
    if (std::string(c.name) == "gizmo") {
        for (const char *known : {"move", "turn", "scale", "local", "world"}) {
            if (w[1] == known) {
                return "";
            }
        }
        return "gizmo takes move, turn, scale, local or world, not " + script::quoted(w[1]);
    }
    for (std::size_t k = 1; c.numbers && k < w.size(); ++k) {
        if (!isNumber(w[k])) {
            return std::string(c.name) + ": " + script::quoted(w[k]) + " is not a number";
        }
    }
    return "";
}

} // namespace

const char *handleName(scenepick::Gizmo::Handle h) {
    return kHandleNames[static_cast<int>(h)];
}

// Leaves h untouched when it returns false.
bool handleNamed(const std::string &name, scenepick::Gizmo::Handle &h) {
    for (int k = 0; k <= scenepick::Gizmo::CubeZ; ++k) {
        if (name == kHandleNames[k]) {
            h = static_cast<scenepick::Gizmo::Handle>(k);
            return true;
        }
    }
    return false;
}

// Does no checking: a word that is no number gives 0, so words should have passed isNumber()
// first.
double number(const std::string &word) {
    return std::strtod(word.c_str(), nullptr);
}

// Gives either errors or steps: one bad line leaves steps empty, so a script is not half usable.
Script readScript(const std::string &path) {
    Script result;
    result.name = path;
    std::string text;
    if (const scenepick::Problem why = script::load(path, text)) {
        result.errors.push_back(path + ": " + why.reason());
        return result;
    }
    // The panels' lines are taken out here and left blank for the demo's
    // reader, so its line numbers stay the file's.
    std::istringstream in(text);
    std::string demoLines;
    std::vector<Step> panel;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        const PanelCommand *c = w.empty() ? nullptr : panelCommand(w[0]);
        if (c == nullptr) {
            demoLines += line + '\n';
            continue;
        }
        demoLines += '\n';
        if (const std::string wrong = check(*c, w); !wrong.empty()) {
            result.errors.push_back(path + ":" + std::to_string(lineNumber) + ": " + wrong);
            // Reading goes on after a bad line, so one pass reports the errors of the whole
            // script.
            continue;
        }
        // w is stored after check(), which may have joined its words.
        panel.push_back(Step{lineNumber, true, w, {}});
    }
    std::istringstream demoText(demoLines);
    script::Parsed parsed = script::parse(demoText, path);
    result.errors.insert(result.errors.end(), parsed.errors.begin(), parsed.errors.end());
    if (!result.errors.empty()) {
        std::stable_sort(result.errors.begin(), result.errors.end(),
                         [&](const std::string &a, const std::string &b) {
                             return std::atoi(a.c_str() + path.size() + 1) <
                                    std::atoi(b.c_str() + path.size() + 1);
                         });
        return result;
    }
    for (const script::Event &e : parsed.events) {
        result.steps.push_back(Step{e.line, false, {}, e});
    }
    result.steps.insert(result.steps.end(), panel.begin(), panel.end());
    // Puts the two lists back into the file's order. Being stable, the sort keeps events that
    // share a line in the order the demo's reader gave them.
    std::stable_sort(result.steps.begin(), result.steps.end(),
                     [](const Step &a, const Step &b) { return a.line < b.line; });
    return result;
}

} // namespace workshop
