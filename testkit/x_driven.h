// SPDX-License-Identifier: MIT
// What the tests that drive a program with real X input share: the model
// they open and the output of the commands (xdotool, xwininfo) they run.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace x_driven {

// Two unit boxes 2 units apart along x, in OBJ: `left` from -2 to -1,
// `right` from 1 to 2, so a program that frames the model shows one left of
// the window's centre, one right of it and nothing at the centre.
inline std::string twoBoxes(const std::string &left, const std::string &right) {
    std::ostringstream obj;
    int base = 0;
    auto box = [&](const std::string &name, double x0, double x1) {
        obj << "o " << name << '\n';
        for (double x : {x0, x1}) {
            for (double y : {-0.5, 0.5}) {
                for (double z : {-0.5, 0.5}) {
                    obj << "v " << x << ' ' << y << ' ' << z << '\n';
                }
            }
        }
        const int faces[6][4] = {{1, 2, 4, 3}, {5, 7, 8, 6}, {1, 5, 6, 2},
                                 {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 6, 8, 4}};
        for (const auto &f : faces) {
            obj << "f " << base + f[0] << ' ' << base + f[1] << ' ' << base + f[2] << ' '
                << base + f[3] << '\n';
        }
        base += 8;
    };
    box(left, -2.0, -1.0);
    box(right, 1.0, 2.0);
    return obj.str();
}

// Standard output of a shell command, without its last line ends.
inline std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[256];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

} // namespace x_driven
