// SPDX-License-Identifier: MIT
#include "ModelInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/DefaultIOStream.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/scene.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>

#include "ModelDeclared.h"
#include "ModelInternals.h"
#include <scenepick/Printable.h>

namespace scenepick {

namespace model_input {

namespace {

// What an error of the file system means to a user, in the loader's words.
struct ErrnoText {
    int code;
    const char *text;
};
constexpr ErrnoText kErrnoTexts[] = {
    {ENOENT, "no such file"},
    {ENOTDIR, "no such file"},
    {ELOOP, "too many levels of symbolic links"},
    {EACCES, "permission denied"},
    {ENAMETOOLONG, "has a name too long for the file system"},
};

std::string errnoText(int code) {
    for (const ErrnoText &e : kErrnoTexts) {
        if (e.code == code) {
            return e.text;
        }
    }
    return std::string("cannot be opened: ") + std::strerror(code);
}

// Opens path for reading without waiting on it: a pipe with no writer or a
// device opens at once, and is then refused for what it is. The checks are
// made on the open file, so the file cannot change between check and read.
struct Opened {
    FILE *file = nullptr;               // Owned by the caller when not null.
    std::string problem;                // Why it was refused, "" if it was opened.
    std::uint64_t size = 0;             // Bytes in the file.
    std::pair<dev_t, ino_t> identity{}; // Which file it is, whatever its name.
};

Opened openChecked(const std::string &path) {
    Opened o;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        o.problem = errnoText(errno);
        return o;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        o.problem = errnoText(errno);
    } else if (S_ISDIR(st.st_mode)) {
        o.problem = "is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        o.problem = "is not a regular file";
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        o.file = fdopen(fd, "rb");
        if (o.file == nullptr) {
            o.problem = errnoText(errno);
        }
    }
    if (o.file == nullptr) {
        ::close(fd);
        return o;
    }
    o.size = static_cast<std::uint64_t>(st.st_size);
    o.identity = {st.st_dev, st.st_ino};
    return o;
}

int hexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// uri with each "%XX" made the byte it stands for; "" when that would hold
// a NUL, which no file name does.
std::string percentDecoded(const std::string &uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const int high = uri[i] == '%' && i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(uri[i + 2]) : -1;
        if (low < 0) {
            out += uri[i];
            continue;
        }
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') {
            return {};
        }
        out += byte;
        i += 2;
    }
    return out;
}

// A stream over a file opened by openChecked; closes it when destroyed.
class CheckedStream : public Assimp::DefaultIOStream {
public:
    CheckedStream(FILE *file, const std::string &name) : DefaultIOStream(file, name) {}
};

// Assimp's default file system with every open checked.
class CheckedFiles : public Assimp::DefaultIOSystem {
public:
    CheckedFiles(std::shared_ptr<Refusal> refusal, std::function<void(std::uint64_t)> onData)
        : refusal(std::move(refusal)), onData(std::move(onData)) {}

    // Anything with a name is there to be opened, so that Open refuses it
    // with its reason rather than the reader calling it missing.
    bool Exists(const char *file) const override {
        struct stat st {};
        if (file == nullptr) {
            return false;
        }
        const std::string path = onDisk(file);
        return ::stat(path.c_str(), &st) == 0 || errno == ELOOP;
    }

    Assimp::IOStream *Open(const char *file, const char *mode) override {
        if (file == nullptr || mode == nullptr || std::strchr(mode, 'w') != nullptr ||
            std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr) {
            return nullptr; // the loader reads, it writes nothing
        }
        if (first.empty()) {
            first = file;
        }
        const std::string path = onDisk(file);
        Opened o = openChecked(path);
        if (o.file == nullptr) {
            if (refusal->reason.empty()) {
                refusal->reason = "refers to " + printable(shownName(file)) + ": " + o.problem;
            }
            return nullptr;
        }
        if (seen.insert(o.identity).second && onData) {
            onData(o.size);
        }
        // The stream finds its size by the name it is given.
        return new CheckedStream(o.file, path);
    }

private:
    // The folder of the first file opened (the model), with its last '/';
    // "" when it has none.
    std::string modelFolder() const {
        const std::size_t slash = first.rfind('/');
        return slash == std::string::npos ? "" : first.substr(0, slash + 1);
    }

    // A file beside the first one opened (the model) by its own name.
    std::string shownName(const std::string &file) const {
        const std::string folder = modelFolder();
        if (!folder.empty() && file.compare(0, folder.size(), folder) == 0) {
            return file.substr(folder.size());
        }
        return file;
    }

    // The file a reader names, as it is on disk. A glTF names its files by
    // URI, percent-encoded, which the loader's reader does not decode: a
    // name that is not there as written is looked for decoded, its part
    // after the model's folder read byte by byte.
    std::string onDisk(const std::string &file) const {
        struct stat st {};
        if (first.empty() || file == first || file.find('%') == std::string::npos ||
            ::lstat(file.c_str(), &st) == 0) {
            return file;
        }
        const std::string folder = modelFolder();
        const bool beside = file.compare(0, folder.size(), folder) == 0;
        const std::string decoded = percentDecoded(beside ? file.substr(folder.size()) : file);
        return decoded.empty() ? file : (beside ? folder : "") + decoded;
    }

    std::shared_ptr<Refusal> refusal;          // Shared with whoever reports the read.
    std::function<void(std::uint64_t)> onData; // Hears each distinct file's size.
    std::set<std::pair<dev_t, ino_t>> seen;    // Files already counted.
    std::string first;                         // The first file opened: the model.
};

} // namespace

scenepick::Problem fileProblem(const std::string &path) {
    Opened o = openChecked(path);
    if (o.file == nullptr) {
        return scenepick::Problem(o.problem);
    }
    scenepick::Problem problem =
        o.size == 0 ? scenepick::Problem("is empty") : declaredProblem(o.file, o.size);
    std::fclose(o.file);
    return problem;
}

std::unique_ptr<Assimp::IOSystem> checkedFiles(std::shared_ptr<Refusal> refusal,
                                               std::function<void(std::uint64_t)> onData) {
    return std::make_unique<CheckedFiles>(std::move(refusal), std::move(onData));
}

} // namespace model_input

// ---- What the loader returns --------------------------------------------

namespace {

using model_input::kMaxDepth;
using model_input::kMaxNodes;

bool finite(const aiMatrix4x4 &m) {
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = 0; j < 4; ++j) {
            if (!std::isfinite(m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

Problem ModelInternals::sceneProblem(const aiScene &scene) {
    if ((scene.mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0) {
        return Problem("holds no complete scene, only parts such as cameras, lights or animation");
    }
    if (scene.mNumMeshes > 0 && scene.mMeshes == nullptr) {
        return Problem("has no mesh array");
    }
    return Problem();
}

Problem ModelInternals::listNodes(const aiScene &scene, std::vector<Visit> &order) {
    if (scene.mRootNode == nullptr) {
        return Problem("has no node tree");
    }
    std::vector<Visit> pending{{scene.mRootNode, -1, 0}};
    std::unordered_set<const aiNode *> seen;
    while (!pending.empty()) {
        const Visit v = pending.back();
        pending.pop_back();
        const aiNode &n = *v.node;
        if (!seen.insert(v.node).second) {
            return Problem("has a node tree that loops or shares a node");
        }
        if (v.depth > kMaxDepth) {
            return Problem("has a node tree deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        if (order.size() >= kMaxNodes) {
            return Problem("has more than " + std::to_string(kMaxNodes) + " nodes");
        }
        if (!finite(n.mTransformation)) {
            return Problem("has a node transform that is not a finite number");
        }
        if (n.mNumMeshes > 0 && n.mMeshes == nullptr) {
            return Problem("has a node without its mesh list");
        }
        for (unsigned k = 0; k < n.mNumMeshes; ++k) {
            if (n.mMeshes[k] >= scene.mNumMeshes) {
                return Problem("has a node naming mesh " + std::to_string(n.mMeshes[k]) + " of " +
                               std::to_string(scene.mNumMeshes));
            }
        }
        if (n.mNumChildren > 0 && n.mChildren == nullptr) {
            return Problem("has a node without its child list");
        }
        const int self = static_cast<int>(order.size());
        order.push_back(v);
        for (unsigned k = n.mNumChildren; k-- > 0;) {
            if (n.mChildren[k] == nullptr) {
                return Problem("has a null node");
            }
            pending.push_back({n.mChildren[k], self, v.depth + 1});
        }
    }
    return Problem();
}

} // namespace scenepick
