// SPDX-License-Identifier: MIT
#include "node_table.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

namespace node_table {

// Parses printed node tables back into rows, measures how far two rows' matrices differ, and
// splits a program's output into its tables. A line becomes a row only if all eighteen numbers
// parse, and a rejected line leaves the reader unchanged.
bool TableReader::read(const std::string &line) {
    std::istringstream fields(line);
    long id = 0, parent = 0;
    Row row{};
    bool isRow = static_cast<bool>(fields >> id >> parent);
    for (double &v : row.m) {
        isRow = isRow && static_cast<bool>(fields >> v);
    }
    if (!isRow) {
        return false;
    }
    fields.get(); // the space before the name
    std::getline(fields, row.name);
    const auto up = std::find(ids.begin(), ids.end(), parent);
    row.parent = parent == -1 ? -1 : std::distance(ids.begin(), up);
    ids.push_back(id);
    kept.push_back(row);
    return true;
}

double distance(const Row &a, const Row &b) {
    double worst = 0.0;
    for (int k = 0; k < 16; ++k) {
        // Differences are relative above 1 and absolute below: 200 against 201 gives 0.005, 0.5
        // against 0.6 gives 0.1.
        worst = std::max(worst, std::fabs(a.m[k] - b.m[k]) / std::max(1.0, std::fabs(a.m[k])));
    }
    return worst;
}

std::vector<std::vector<std::string>> tables(const std::vector<std::string> &lines) {
    std::vector<std::vector<std::string>> found;
    bool inTable = false;
    for (const std::string &line : lines) {
        // A fresh reader per line tests only the line's shape; any other line ends the current
        // table.
        TableReader row;
        if (!row.read(line)) {
            inTable = false;
            continue;
        }
        if (!inTable) {
            found.emplace_back();
            inTable = true;
        }
        found.back().push_back(line);
    }
    return found;
}

} // namespace node_table
