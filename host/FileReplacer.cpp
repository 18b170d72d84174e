#include <scenepick/FileReplacer.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scenepick {

namespace {

// As many links as the kernel itself follows before it says ELOOP.
constexpr int kMaxLinks = 40;

// Short and of fixed length, so that the folder's name fits wherever the
// target's does.
constexpr char kPrivateName[] = "/.scenepick-XXXXXX";

std::string folderOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file path names once every link on the way is followed; false with
// err set when the chain cannot be followed (a loop, an unreadable link).
bool followLinks(std::string path, std::string &resolved, int &err) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = path;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), &link[0], link.size());
        if (n <= 0) {
            err = n < 0 ? errno : ENOENT;
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link[0] == '/') {
            path = link;
        } else {
            path = folderOf(path);
            path += '/';
            path += link;
        }
    }
    err = ELOOP;
    return false;
}

// What a plain new file gets.
mode_t usualMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The earlier file's permission bits, or fallback when there is none.
mode_t modeOf(const std::string &path, mode_t fallback) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : fallback;
}

// SIGXFSZ ignored for as long as it lives, so that a write past the file
// size limit fails with EFBIG instead of ending the process.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        saved = sigaction(SIGXFSZ, &ignore, &before) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (saved) {
            sigaction(SIGXFSZ, &before, nullptr);
        }
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored &) = delete;
    FileSizeSignalIgnored &operator=(const FileSizeSignalIgnored &) = delete;

private:
    struct sigaction before {}; // The host's disposition, put back.
    bool saved = false;
};

std::string writeAll(int fd, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return "";
}

// Gives path its mode and syncs it; "" or the system's words.
std::string settle(const std::string &path, mode_t mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string why;
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        why = std::strerror(errno);
    }
    close(fd);
    return why;
}

// Checks target (links followed into folder and name) and, when keep is
// given, leaves the private folder made there in *keep.
FileReplacer::Obstacle inspect(const std::string &target, std::string &folder, std::string &name,
                               std::string *keep) {
    FileReplacer::Obstacle p;
    std::string resolved;
    int err = 0;
    if (!followLinks(target, resolved, err)) {
        p.kind = FileReplacer::Obstacle::CANNOT_REPLACE;
        p.reason = std::strerror(err);
        return p;
    }
    folder = folderOf(resolved);
    name = nameOf(resolved);
    p.folder = folder;
    struct stat st {};
    if (name.empty() || (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        p.kind = FileReplacer::Obstacle::IS_DIRECTORY;
        return p;
    }
    if (stat(resolved.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            p.kind = FileReplacer::Obstacle::NOT_REGULAR;
            return p;
        }
        // The rename would replace a file its owner made read-only, so such
        // a file is refused as a write to it would be.
        const int fd = open(resolved.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            p.kind = FileReplacer::Obstacle::CANNOT_REPLACE;
            p.reason = std::strerror(errno);
            return p;
        }
        close(fd);
    }
    std::string made = (folder == "/" ? std::string() : folder) + kPrivateName;
    if (mkdtemp(&made[0]) == nullptr) {
        p.kind = FileReplacer::Obstacle::FOLDER;
        p.reason = std::strerror(errno);
        return p;
    }
    if (keep != nullptr) {
        *keep = made;
    } else {
        rmdir(made.c_str());
    }
    return p;
}

} // namespace

scenepick::Problem FileReplacer::Obstacle::problem() const {
    switch (kind) {
    case NONE: return scenepick::Problem();
    case IS_DIRECTORY: return scenepick::Problem("is a directory");
    case NOT_REGULAR: return scenepick::Problem("is not a regular file");
    case CANNOT_REPLACE: return scenepick::Problem("cannot be replaced: " + reason);
    case FOLDER: return scenepick::Problem("cannot write in its folder: " + reason);
    }
    return scenepick::Problem(reason);
}

FileReplacer::FileReplacer(const std::string &target) {
    failure = inspect(target, into, mainName, &privateFolder).problem();
}

FileReplacer::~FileReplacer() {
    if (!privateFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(privateFolder, ignored);
    }
}

FileReplacer::Obstacle FileReplacer::check(const std::string &target) {
    std::string folder, name;
    return inspect(target, folder, name, nullptr);
}

std::string FileReplacer::pathFor(const std::string &fileName) const {
    return privateFolder + "/" + fileName;
}

scenepick::Problem FileReplacer::write(const void *data, std::size_t size) {
    if (failure) {
        return failure;
    }
    const FileSizeSignalIgnored quiet;
    const int fd = open(pathFor(mainName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return scenepick::Problem(std::strerror(errno));
    }
    std::string why = writeAll(fd, static_cast<const unsigned char *>(data), size);
    if (close(fd) != 0 && why.empty()) {
        why = std::strerror(errno);
    }
    return scenepick::Problem(why);
}

scenepick::Problem FileReplacer::commit() {
    if (failure) {
        return failure;
    }
    std::vector<std::string> files;
    if (DIR *d = opendir(privateFolder.c_str())) {
        for (dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                files.push_back(n);
            }
        }
        closedir(d);
    } else {
        return scenepick::Problem(std::string("cannot list what was written: ") +
                                  std::strerror(errno));
    }
    std::sort(files.begin(), files.end());
    std::stable_partition(files.begin(), files.end(),
                          [&](const std::string &n) { return n != mainName; });
    if (files.empty() || files.back() != mainName) {
        return scenepick::Problem("the writer wrote no file");
    }
    // A model's extra files take the main file's mode where they replace none.
    const mode_t mainMode = modeOf(into + "/" + mainName, usualMode());
    for (const std::string &n : files) {
        const std::string why = settle(pathFor(n), modeOf(into + "/" + n, mainMode));
        if (!why.empty()) {
            return scenepick::Problem("cannot be written: " + why);
        }
    }
    for (const std::string &n : files) {
        if (std::rename(pathFor(n).c_str(), (into + "/" + n).c_str()) != 0) {
            return scenepick::Problem(std::string("cannot be put in place: ") +
                                      std::strerror(errno));
        }
    }
    // The renames themselves reach the disk with the folder.
    const int dir = open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return scenepick::Problem();
}

} // namespace scenepick
