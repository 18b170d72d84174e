// SPDX-License-Identifier: MIT
// Reading back the node table that Model::printNodeTable writes and the
// demo's --nodes and nodes command print: one line per node, its identity,
// its parent's, the sixteen numbers of its matrix and its name.
#pragma once

#include <string>
#include <vector>

namespace node_table {

// One line of a node table, with the parent as a line number, since
// identities differ from one load to the next.
struct Row {
    long parent; // Line of the parent; -1 for the root.
    double m[16];
    std::string name;
};

// Collects the rows of one table, line after line, parents first.
class TableReader {
public:
    // Keeps line as the next row if it is one: two integers, sixteen numbers
    // and a name. Returns whether it was.
    bool read(const std::string &line);
    const std::vector<Row> &rows() const { return kept; }

private:
    std::vector<Row> kept;
    std::vector<long> ids; // Identity of each row kept, to number parents.
};

// How far apart two matrices of the table are, each element against its
// own size: 0 for equal ones, about 6e-8 for a float's rounding.
double distance(const Row &a, const Row &b);

// Each node table in a program's output (its lines, one after the other),
// as the lines it printed.
std::vector<std::vector<std::string>> tables(const std::vector<std::string> &lines);

} // namespace node_table
