// SPDX-License-Identifier: MIT
#include "ModelDeclared.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "ModelInput.h"

namespace scenepick {

namespace model_input {

namespace {

// Far more than any honest header takes; a PLY header is read this far for
// its end.
constexpr std::size_t kHeaderBytes = 1U << 20;

std::string readAt(std::FILE *file, std::uint64_t offset, std::size_t n) {
    std::string bytes(n, '\0');
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return {};
    }
    bytes.resize(std::fread(&bytes[0], 1, n, file));
    return bytes;
}

std::uint32_t littleEndian32(const std::string &b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 4; k-- > 0;) {
        v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    }
    return v;
}

std::string holds(std::uint64_t size) {
    return ", but the file holds " + std::to_string(size);
}

// GLB: the header's length and each chunk's against the file's size, since
// the reader allocates a chunk's declared length before reading it.
std::string glbProblem(std::FILE *file, std::uint64_t size) {
    const std::string head = readAt(file, 0, 20);
    if (head.size() < 12) {
        return {};
    }
    const std::uint32_t version = littleEndian32(head, 4);
    const std::uint64_t length = littleEndian32(head, 8);
    if (length > size) {
        return "cannot be read: declares " + std::to_string(length) + " bytes" + holds(size);
    }
    if (version == 1) { // one content block after a 20-byte header
        if (head.size() == 20 && littleEndian32(head, 12) > size - 20) {
            return "cannot be read: declares a chunk of " +
                   std::to_string(littleEndian32(head, 12)) + " bytes" + holds(size);
        }
        return {};
    }
    for (std::uint64_t at = 12; at + 8 <= size;) {
        const std::uint64_t chunk = littleEndian32(readAt(file, at, 8), 0);
        if (chunk > size - at - 8) {
            return "cannot be read: declares a chunk of " + std::to_string(chunk) + " bytes" +
                   holds(size);
        }
        at += 8 + chunk;
    }
    return {};
}

// The smallest a value of a PLY property type takes, binary and as text.
std::uint64_t plyBinarySize(const std::string &type) {
    static const std::unordered_map<std::string, std::uint64_t> kSizes = {
        {"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},  {"short", 2}, {"ushort", 2},
        {"int16", 2}, {"uint16", 2},  {"int", 4},    {"uint", 4},   {"int32", 4}, {"uint32", 4},
        {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    const auto found = kSizes.find(type);
    return found == kSizes.end() ? 0 : found->second;
}

// PLY: a header with its end, whose elements fit in what follows it. The
// reader reads header lines until end_header whatever the file holds, and
// allocates each element's declared count.
std::string plyProblem(std::FILE *file, std::uint64_t size) {
    const std::string head = readAt(file, 0, kHeaderBytes);
    std::size_t end = std::string::npos;
    for (std::size_t at = head.find("end_header"); at != std::string::npos;
         at = head.find("end_header", at + 1)) {
        if (head[at - 1] == '\n' || head[at - 1] == '\r') {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        return "has a header without end_header";
    }
    const std::size_t bodyStart = head.find('\n', end);
    const std::uint64_t body = bodyStart == std::string::npos ? 0 : size - bodyStart - 1;
    std::istringstream lines(head.substr(0, end));
    std::string line;
    bool binary = false;
    long double needed = 0.0L; // bytes the declared elements take at least
    unsigned long long count = 0;
    long double perElement = 0.0L;
    const auto close = [&] { needed += static_cast<long double>(count) * perElement; };
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "format") {
            std::string kind;
            words >> kind;
            binary = kind.rfind("binary", 0) == 0;
        } else if (word == "element") {
            close();
            std::string name;
            count = 0;
            perElement = 0.0L;
            words >> name >> count;
        } else if (word == "property") {
            std::string type;
            words >> type;
            if (type == "list") {
                words >> type; // the count's type; a list may be empty
            }
            perElement += binary ? static_cast<long double>(plyBinarySize(type)) : 2.0L;
        }
    }
    close();
    if (needed > static_cast<long double>(body)) {
        return "declares more elements than the file holds";
    }
    return {};
}

// OFF: the reader allocates the declared counts before it reads a vertex.
// Every vertex takes at least six bytes of text ("0 0 0\n") and every face
// two, which bounds what an honest header can declare.
std::string offProblem(const std::string &head, std::uint64_t size) {
    std::istringstream in(head);
    std::string word;
    in >> word;
    std::string line;
    while (in >> std::ws && in.peek() == '#') {
        std::getline(in, line);
    }
    unsigned long long vertices = 0;
    unsigned long long faces = 0;
    if (!(in >> vertices >> faces)) {
        return {};
    }
    constexpr unsigned long long kLimit = 1ULL << 40;
    if (vertices > kLimit || faces > kLimit || 6 * vertices + 2 * faces > size) {
        return "declares more vertices and faces than the file holds";
    }
    return {};
}

// A Collada file's node structure as written: each <node>'s nested nodes
// and the nodes its <instance_node>s name, and the visual scenes' top nodes.
struct ColladaNodes {
    struct Node {
        std::vector<int> children;          // Nested <node>s, by index.
        std::vector<std::string> instances; // Ids its <instance_node url="#id"> name.
    };
    std::vector<Node> nodes;
    std::unordered_map<std::string, int> byId;
    std::vector<int> roots; // Top nodes of the visual scenes.
};

std::string attribute(const std::string &tag, const char *name) {
    const std::string key = std::string(" ") + name + "=";
    std::size_t at = 0;
    while ((at = tag.find(key, at)) != std::string::npos) {
        at += key.size();
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
            const std::size_t close = tag.find(tag[at], at + 1);
            if (close != std::string::npos) {
                return tag.substr(at + 1, close - at - 1);
            }
        }
    }
    return {};
}

ColladaNodes scanCollada(const std::string &text) {
    ColladaNodes scan;
    std::vector<int> open; // the <node>s we are inside
    int sceneDepth = 0;    // <visual_scene>s we are inside
    std::size_t at = 0;
    const auto skipTo = [&](const char *end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string::npos ? text.size() : found + std::strlen(end);
    };
    while ((at = text.find('<', at)) != std::string::npos) {
        if (text.compare(at, 4, "<!--") == 0) {
            skipTo("-->");
            continue;
        }
        if (text.compare(at, 9, "<![CDATA[") == 0) {
            skipTo("]]>");
            continue;
        }
        if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0) {
            skipTo(">");
            continue;
        }
        // The tag up to its '>', quotes respected.
        std::size_t end = at + 1;
        char quote = 0;
        while (end < text.size() && (quote != 0 || text[end] != '>')) {
            if (quote == 0 && (text[end] == '"' || text[end] == '\'')) {
                quote = text[end];
            } else if (quote != 0 && text[end] == quote) {
                quote = 0;
            }
            ++end;
        }
        std::string tag = text.substr(at, end - at);
        at = end;
        std::replace_if(
            tag.begin(), tag.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
            ' ');
        const bool closing = tag.size() > 1 && tag[1] == '/';
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        const std::size_t nameStart = closing ? 2 : 1;
        const std::size_t nameEnd = tag.find_first_of(" /", nameStart);
        const std::string name = tag.substr(
            nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
        if (name == "node") {
            if (closing) {
                if (!open.empty()) {
                    open.pop_back();
                }
                continue;
            }
            const int self = static_cast<int>(scan.nodes.size());
            scan.nodes.emplace_back();
            const std::string id = attribute(tag, "id");
            if (!id.empty()) {
                scan.byId.emplace(id, self);
            }
            if (!open.empty()) {
                scan.nodes[static_cast<std::size_t>(open.back())].children.push_back(self);
            } else if (sceneDepth > 0) {
                scan.roots.push_back(self);
            }
            if (!selfClosing) {
                open.push_back(self);
            }
        } else if (name == "instance_node" && !closing && !open.empty()) {
            const std::string url = attribute(tag, "url");
            if (url.size() > 1 && url[0] == '#') {
                scan.nodes[static_cast<std::size_t>(open.back())].instances.push_back(
                    url.substr(1));
            }
        } else if (name == "visual_scene" && !selfClosing) {
            sceneDepth += closing ? -1 : 1;
        }
    }
    return scan;
}

// What the nodes expand to once every instance is built: the count and the
// depth under the scene's root, each reckoned once per node from its
// children's, without building anything.
std::string colladaProblem(std::FILE *file, std::uint64_t size) {
    const ColladaNodes scan = scanCollada(readAt(file, 0, static_cast<std::size_t>(size)));
    const std::size_t n = scan.nodes.size();
    std::vector<std::vector<int>> edges(n);
    for (std::size_t i = 0; i < n; ++i) {
        edges[i] = scan.nodes[i].children;
        for (const std::string &id : scan.nodes[i].instances) {
            const auto found = scan.byId.find(id);
            if (found != scan.byId.end()) {
                edges[i].push_back(found->second);
            }
        }
    }
    enum State : char { kNew, kOpen, kDone };
    std::vector<State> state(n, kNew);
    std::vector<std::uint64_t> count(n, 0);
    std::vector<std::uint64_t> levels(n, 0);
    std::uint64_t total = 1; // the scene's own root
    std::uint64_t deepest = 0;
    for (const int root : scan.roots) {
        std::vector<std::pair<int, std::size_t>> stack; // node, next edge
        if (state[static_cast<std::size_t>(root)] == kNew) {
            stack.emplace_back(root, 0);
            state[static_cast<std::size_t>(root)] = kOpen;
        }
        while (!stack.empty()) {
            auto &[node, next] = stack.back();
            const auto u = static_cast<std::size_t>(node);
            if (next < edges[u].size()) {
                const auto v = static_cast<std::size_t>(edges[u][next++]);
                if (state[v] == kOpen) {
                    return "has nodes that instance one another in a loop";
                }
                if (state[v] == kNew) {
                    state[v] = kOpen;
                    stack.emplace_back(static_cast<int>(v), 0);
                }
                continue;
            }
            count[u] = 1;
            levels[u] = 1;
            for (const int e : edges[u]) {
                const auto v = static_cast<std::size_t>(e);
                count[u] = std::min<std::uint64_t>(count[u] + count[v], kMaxNodes + 1);
                levels[u] = std::max(levels[u], levels[v] + 1);
            }
            state[u] = kDone;
            stack.pop_back();
        }
        total =
            std::min<std::uint64_t>(total + count[static_cast<std::size_t>(root)], kMaxNodes + 1);
        deepest = std::max(deepest, levels[static_cast<std::size_t>(root)]);
    }
    if (deepest > static_cast<std::uint64_t>(kMaxDepth)) {
        return "has a node tree deeper than " + std::to_string(kMaxDepth) + " levels";
    }
    if (total > kMaxNodes) {
        return "has more than " + std::to_string(kMaxNodes) + " nodes";
    }
    return {};
}

bool startsWith(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The checks of each format, "" when the file passes.
std::string formatProblem(std::FILE *file, std::uint64_t size) {
    const std::string head = readAt(file, 0, 4096);
    if (startsWith(head, "glTF")) {
        return glbProblem(file, size);
    }
    if (startsWith(head, "ply\n") || startsWith(head, "ply\r")) {
        return plyProblem(file, size);
    }
    std::istringstream words(head);
    std::string word;
    if (words >> word && word.size() >= 3 && word.compare(word.size() - 3, 3, "OFF") == 0) {
        return offProblem(head, size);
    }
    if (head.find("<COLLADA") != std::string::npos) {
        return colladaProblem(file, size);
    }
    return {};
}

} // namespace

scenepick::Problem declaredProblem(std::FILE *file, std::uint64_t size) {
    return scenepick::Problem(formatProblem(file, size));
}

} // namespace model_input

} // namespace scenepick
