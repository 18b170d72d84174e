// SPDX-License-Identifier: MIT
#include <scenepick/FileReplacer.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scenepick {

namespace {

// As many links as the kernel itself follows before it says ELOOP.
constexpr int kMaxLinks = 40;

// The private folder's name: the prefix, the maker's process number in
// kPidDigits digits, '-' and mkdtemp's six letters. Short and of fixed
// length, so that it fits wherever the target's name does.
constexpr char kPrivatePrefix[] = ".scenepick-";
constexpr std::size_t kPidDigits = 10;
constexpr std::size_t kRandomLetters = 6;
constexpr std::size_t kPrefixLength = sizeof kPrivatePrefix - 1;
constexpr std::size_t kPrivateLength = kPrefixLength + kPidDigits + 1 + kRandomLetters;

// Tries at a private folder that a sweep of another process took in the
// moment between its making and its locking.
constexpr int kMakeTries = 8;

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

std::string inFolder(const std::string &folder, const std::string &name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// A name this code gives its private folders, and no other.
bool isPrivateName(const std::string &name) {
    if (name.size() != kPrivateLength || name.compare(0, kPrefixLength, kPrivatePrefix) != 0 ||
        name[kPrefixLength + kPidDigits] != '-') {
        return false;
    }
    const auto all = [&](std::size_t from, std::size_t count, int (*is)(int)) {
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from),
                           name.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
    };
    return all(kPrefixLength, kPidDigits, isdigit) &&
           all(kPrefixLength + kPidDigits + 1, kRandomLetters, isalnum);
}

// mkdtemp's template for a private folder of this process in folder.
std::string privateTemplate(const std::string &folder) {
    std::string pid = std::to_string(getpid());
    pid.insert(0, kPidDigits - std::min(kPidDigits, pid.size()), '0');
    return inFolder(folder, kPrivatePrefix + pid + "-" + std::string(kRandomLetters, 'X'));
}

// fd is still the folder at path: not removed, not replaced.
bool stillAt(int fd, const std::string &path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool lockFolder(int fd, int how) {
    int done;
    while ((done = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return done == 0;
}

// No process holds the private folder open as fd, named name, any more:
// its lock is free. Where the file system takes no locks, its maker is gone.
bool abandoned(int fd, const std::string &name) {
    if (lockFolder(fd, LOCK_EX | LOCK_NB)) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        return false;
    }
    const long maker = std::strtol(name.c_str() + kPrefixLength, nullptr, 10);
    return maker > 0 && kill(static_cast<pid_t>(maker), 0) != 0 && errno == ESRCH;
}

// Removes the private folders in folder that no process holds any more: a
// save killed before it could clean up, and its writer with it. Only this
// user's folders of the exact pattern, each while its lock is held here.
void removeAbandoned(const std::string &folder) {
    std::vector<std::string> found;
    if (DIR *d = opendir(folder.c_str())) {
        for (dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
            if (isPrivateName(e->d_name)) {
                found.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    for (const std::string &name : found) {
        const std::string path = inFolder(folder, name);
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && abandoned(fd, name) &&
            stillAt(fd, path)) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        close(fd);
    }
}

// Makes a private folder in folder; with lock given, keeps it open and
// locked there. False with err set when none can be made.
bool makePrivate(const std::string &folder, std::string &made, int *lock, int &err) {
    for (int tries = 0; tries < kMakeTries; ++tries) {
        std::string name = privateTemplate(folder);
        if (mkdtemp(&name[0]) == nullptr) {
            err = errno;
            return false;
        }
        if (lock == nullptr) {
            made = name;
            return true;
        }
        const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            rmdir(name.c_str());
            return false;
        }
        // A file system without locks leaves the folder to this process
        // alone: no sweep can lock it either.
        lockFolder(fd, LOCK_EX);
        if (stillAt(fd, name)) {
            made = name;
            *lock = fd;
            return true;
        }
        close(fd);
    }
    err = EAGAIN;
    return false;
}

// The earlier file's permission bits, if there is one.
std::optional<mode_t> modeOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 07777;
    }
    return std::nullopt;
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

// Gives path its mode, if it takes one, and syncs it; "" or the system's
// words.
std::string settle(const std::string &path, std::optional<mode_t> mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string why;
    if ((mode && fchmod(fd, *mode) != 0) || fsync(fd) != 0) {
        why = std::strerror(errno);
    }
    close(fd);
    return why;
}

// Checks target (links followed into folder and name) and, when keep is
// given, clears what dead saves left there and leaves the private folder
// made there in *keep, locked through *lock.
FileReplacer::Obstacle inspect(const std::string &target, std::string &folder, std::string &name,
                               std::string *keep, int *lock) {
    FileReplacer::Obstacle p;
    std::string resolved;
    int err = 0;
    if (!followLinks(target, resolved, err)) {
        p.kind = FileReplacer::Obstacle::CannotReplace;
        p.reason = std::strerror(err);
        return p;
    }
    folder = folderOf(resolved);
    name = nameOf(resolved);
    p.folder = folder;
    struct stat st {};
    if (name.empty() || (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        p.kind = FileReplacer::Obstacle::IsDirectory;
        return p;
    }
    if (stat(resolved.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            p.kind = FileReplacer::Obstacle::NotRegular;
            return p;
        }
        // The rename would replace a file its owner made read-only, so such
        // a file is refused as a write to it would be.
        const int fd = open(resolved.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            p.kind = FileReplacer::Obstacle::CannotReplace;
            p.reason = std::strerror(errno);
            return p;
        }
        close(fd);
    }
    if (keep != nullptr) {
        removeAbandoned(folder);
    }
    std::string made;
    if (!makePrivate(folder, made, lock, err)) {
        p.kind = FileReplacer::Obstacle::Folder;
        p.reason = std::strerror(err);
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
    case None: return scenepick::Problem();
    case IsDirectory: return scenepick::Problem("is a directory");
    case NotRegular: return scenepick::Problem("is not a regular file");
    case CannotReplace: return scenepick::Problem("cannot be replaced: " + reason);
    case Folder: return scenepick::Problem("cannot write in its folder: " + reason);
    }
    return scenepick::Problem(reason);
}

FileReplacer::FileReplacer(const std::string &target) {
    failure = inspect(target, into, mainName, &privateFolder, &lock).problem();
}

FileReplacer::~FileReplacer() {
    if (!privateFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(privateFolder, ignored);
    }
    if (lock >= 0) {
        close(lock);
    }
}

FileReplacer::Obstacle FileReplacer::check(const std::string &target) {
    std::string folder, name;
    return inspect(target, folder, name, nullptr, nullptr);
}

std::string FileReplacer::pathFor(const std::string &fileName) const {
    return privateFolder + "/" + fileName;
}

scenepick::Problem FileReplacer::write(const void *data, std::size_t size) {
    if (failure) {
        return failure;
    }
    const FileSizeSignalIgnored quiet;
    const int fd = open(pathFor(mainName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return scenepick::Problem(std::strerror(errno));
    }
    std::string why = writeAll(fd, static_cast<const unsigned char *>(data), size);
    if (close(fd) != 0 && why.empty()) {
        why = std::strerror(errno);
    }
    if (why.empty()) {
        wrote = {{mainName, size}};
    }
    return scenepick::Problem(why);
}

scenepick::Problem FileReplacer::listWritten(Manifest &files) const {
    files.clear();
    if (failure) {
        return failure;
    }
    return listWritten(privateFolder, files);
}

scenepick::Problem FileReplacer::listWritten(const std::string &privateFolder, Manifest &files) {
    files.clear();
    DIR *d = opendir(privateFolder.c_str());
    if (d == nullptr) {
        return scenepick::Problem(std::string("cannot list what was written: ") +
                                  std::strerror(errno));
    }
    std::string why;
    for (dirent *e = readdir(d); e != nullptr && why.empty(); e = readdir(d)) {
        const std::string n = e->d_name;
        struct stat st {};
        if (n == "." || n == "..") {
            continue;
        }
        if (lstat(inFolder(privateFolder, n).c_str(), &st) != 0) {
            why = std::string("cannot list what was written: ") + std::strerror(errno);
        } else {
            files.push_back({n, static_cast<std::uint64_t>(st.st_size)});
        }
    }
    closedir(d);
    std::sort(files.begin(), files.end(),
              [](const Written &a, const Written &b) { return a.name < b.name; });
    return scenepick::Problem(why);
}

scenepick::Problem FileReplacer::commit(const Manifest &finished) {
    if (failure) {
        return failure;
    }
    Manifest found;
    if (scenepick::Problem why = listWritten(found)) {
        return why;
    }
    Manifest said = finished;
    std::sort(said.begin(), said.end(),
              [](const Written &a, const Written &b) { return a.name < b.name; });
    const auto isMain = [&](const Written &w) { return w.name == mainName; };
    if (std::none_of(said.begin(), said.end(), isMain) ||
        std::none_of(found.begin(), found.end(), isMain)) {
        return scenepick::Problem("the writer wrote no file");
    }
    if (found != said) {
        return scenepick::Problem(
            "cannot be put in place: what was written is not what the writer finished");
    }
    std::vector<std::string> files;
    for (const Written &w : said) {
        files.push_back(w.name);
    }
    std::stable_partition(files.begin(), files.end(),
                          [&](const std::string &n) { return n != mainName; });
    // A model's extra files take the main file's mode where they replace
    // none; with no earlier main file, each keeps the mode it was made with.
    const std::optional<mode_t> mainMode = modeOf(inFolder(into, mainName));
    for (const std::string &n : files) {
        std::optional<mode_t> mode = modeOf(inFolder(into, n));
        const std::string why = settle(pathFor(n), mode ? mode : mainMode);
        if (!why.empty()) {
            return scenepick::Problem("cannot be written: " + why);
        }
    }
    for (const std::string &n : files) {
        if (std::rename(pathFor(n).c_str(), inFolder(into, n).c_str()) != 0) {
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
