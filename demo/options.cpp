// SPDX-License-Identifier: MIT
#include "options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <iostream>
#include <iterator>

#include <scenepick/Problem.h>

int usage() {
    std::cerr
        << "usage: " << kProgram
        << " [--size WxH] [--script FILE|-] [--nodes] [--no-cull] [--pick selection|geometry] "
           "[--save OUT] [MODEL]\n";
    return kUsageStatus;
}

int refuseSize(const Options &options, const std::string &why) {
    std::cerr << kProgram << ": --size " << options.size << ": " << why << '\n';
    return usage();
}

std::string sizeText(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

namespace {

// The usage, for readOptions: false, the command line is refused.
bool badCommandLine() {
    usage();
    return false;
}

// One side of WxH: digits only, no sign or space. A value too big for an int
// is kept as INT_MAX, which no screen reaches, so it is refused as too large.
bool readSide(const char *&p, int &side) {
    if (std::isdigit(static_cast<unsigned char>(*p)) == 0) {
        return false;
    }
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
        value = std::min<long long>(value * 10 + (*p - '0'), INT_MAX);
    }
    side = static_cast<int>(value);
    return true;
}

bool readSize(const char *text, int &w, int &h) {
    const char *p = text;
    if (!readSide(p, w) || *p != 'x') {
        return false;
    }
    ++p;
    return readSide(p, h) && *p == '\0';
}

// --size WxH: whole pixels, no smaller than the smallest window.
scenepick::Problem takeSize(Options &options, const char *value) {
    options.size = value;
    if (!readSize(value, options.width, options.height)) {
        return scenepick::Problem("not WIDTHxHEIGHT in whole pixels");
    }
    if (options.width < kMinSide || options.height < kMinSide) {
        return scenepick::Problem("smaller than the smallest window, " +
                                  sizeText(kMinSide, kMinSide));
    }
    return {};
}

// The demo's own options: each takes a value or not, and says what it does
// with it (value is null for one that takes none), or what is wrong with
// the value.
struct OptionRule {
    const char *name;
    bool valued;
    scenepick::Problem (*take)(Options &options, const char *value);
};
constexpr OptionRule kOptions[] = {
    {"--script", true,
     [](Options &o, const char *v) {
         o.scriptName = v;
         return scenepick::Problem();
     }},
    {"--no-cull", false,
     [](Options &o, const char *) {
         o.pickCulling = false;
         return scenepick::Problem();
     }},
    {"--pick", true,
     [](Options &o, const char *v) {
         o.geometryPick = std::strcmp(v, "geometry") == 0;
         if (!o.geometryPick && std::strcmp(v, "selection") != 0) {
             return scenepick::Problem("not selection or geometry");
         }
         return scenepick::Problem();
     }},
    {"--size", true, takeSize},
    {"--nodes", false,
     [](Options &o, const char *) {
         o.nodes = true;
         return scenepick::Problem();
     }},
    {"--save", true,
     [](Options &o, const char *v) {
         o.saveName = v;
         return scenepick::Problem();
     }},
};

// GLUT's own options that take a value; the rest of GLUT's take none.
constexpr const char *kValuedGlutOptions[] = {"-display", "-geometry"};

const OptionRule *findOption(const char *arg) {
    for (const OptionRule &rule : kOptions) {
        if (std::strcmp(arg, rule.name) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

bool glutOptionTakesValue(const char *arg) {
    return std::any_of(std::begin(kValuedGlutOptions), std::end(kValuedGlutOptions),
                       [arg](const char *name) { return std::strcmp(arg, name) == 0; });
}

} // namespace

bool readOptions(int argc, char **argv, Options &options) {
    options.glutArgs.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (const OptionRule *rule = findOption(arg)) {
            if (rule->valued && i + 1 >= argc) {
                return badCommandLine();
            }
            const char *value = rule->valued ? argv[++i] : nullptr;
            if (const scenepick::Problem p = rule->take(options, value)) {
                std::cerr << kProgram << ": " << rule->name << ' ' << value << ": " << p.reason()
                          << '\n';
                return badCommandLine();
            }
        } else if (std::strncmp(arg, "--", 2) == 0) {
            return badCommandLine();
        } else if (arg[0] != '-') {
            if (options.modelName != nullptr) {
                return badCommandLine();
            }
            options.modelName = arg;
        } else {
            options.glutArgs.push_back(argv[i]);
            if (glutOptionTakesValue(arg) && i + 1 < argc) {
                options.glutArgs.push_back(argv[++i]);
            }
        }
    }
    // The table and the saves are a model's; the arm has neither.
    if ((options.nodes || options.saveName != nullptr) && options.modelName == nullptr) {
        return badCommandLine();
    }
    return true;
}
