// SPDX-License-Identifier: MIT
#include "Helper.h"

#include <assimp/scene.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "ModelHelper.h"
#include "ModelRead.h"
#include "ModelWrite.h"
#include <scenepick/FileReplacer.h>

namespace scenepick {

namespace model_helper {

namespace {

// A sanitized build's runtime catches faults itself, reports them and
// exits; its handlers are left in place so that the report comes back with
// the reason.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerHandles = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerHandles = true;
#else
constexpr bool kSanitizerHandles = false;
#endif
#else
constexpr bool kSanitizerHandles = false;
#endif

// The message's own descriptor: standard output, moved aside so that what
// the loader may print goes to standard error and never into the message.
int messageOut = -1;

[[noreturn]] void say(const std::string &body, int status) {
    const std::string message = framed(body);
    for (std::size_t sent = 0; sent < message.size();) {
        const ssize_t n = write(messageOut, message.data() + sent, message.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            _exit(1);
        }
        sent += static_cast<std::size_t>(n);
    }
    _exit(status);
}

[[noreturn]] void usage() {
    const char line[] = "scenepick-modelio: run by the scenepick model library, not by hand\n";
    static_cast<void>(write(STDERR_FILENO, line, sizeof line - 1));
    _exit(2);
}

// Sets the soft limit, never above the hard one.
void setSoftLimit(int resource, rlim_t value) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
        setrlimit(resource, &limit);
    }
}

bool number(const char *text, double &out) {
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && out >= 0.0;
}

bool count(const char *text, std::uint64_t &out) {
    char *end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

read_guard::Limits limitsFrom(char **words) {
    read_guard::Limits limits{};
    std::uint64_t stack = 0;
    if (!count(words[0], limits.baseBytes) || !count(words[1], limits.bytesPerByte) ||
        !number(words[2], limits.baseSeconds) || !number(words[3], limits.secondsPerMegabyte) ||
        !number(words[4], limits.stallSeconds) || !count(words[5], stack)) {
        usage();
    }
    limits.stackBytes = static_cast<std::size_t>(stack);
    return limits;
}

// Writes all of bytes to fd; false when it cannot.
bool writeAll(int fd, const std::string &bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The read: its line, kEnd, and after an empty line where the scene is:
// kInFile and the size it wrote into the hand-back file, or, where a file
// size limit of the host's keeps it off the file, kInMessage and the scene
// itself. The loader writes no file, so while it reads the file size limit
// is nothing; the scene may then take no more than the read's address
// space.
[[noreturn]] void read(char **words, const FileRead &fileRead) {
    const read_guard::Limits limits = limitsFrom(words);
    const std::string path = words[6];
    setSoftLimit(RLIMIT_FSIZE, 0);
    std::string scene;
    const Problem problem = read_guard::underLimits(
        limits, [&](read_guard::Allowance &allowance) { return fileRead(path, allowance, scene); });
    const std::string &line = problem.reason();
    std::string body = read_guard::kSaid + line.substr(0, line.find(read_guard::kEnd));
    body += read_guard::kEnd;
    if (!problem) {
        rlimit memory{};
        getrlimit(RLIMIT_AS, &memory);
        setSoftLimit(RLIMIT_FSIZE, memory.rlim_cur);
        if (writeAll(kHandBack, scene)) {
            body += read_guard::kInFile + std::to_string(scene.size());
        } else {
            body += read_guard::kInMessage + scene;
        }
    }
    say(body, 0);
}

std::string readInput() {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The writer: the framed stand-ins, then the posed scene, on standard
// input; what it finished in the folder, or why it failed.
std::string write(const std::string &format, const std::string &file, const std::string &folder) {
    const std::string input = readInput();
    const std::size_t newline = input.find('\n');
    std::size_t length = 0;
    model_write::StandIns standIns;
    if (newline == std::string::npos ||
        (length = std::strtoull(input.c_str(), nullptr, 10), input.size() - newline - 1 < length) ||
        !model_write::decoded(input.substr(newline + 1, length), standIns)) {
        return model_write::writerFailed("the scene handed over is cut short");
    }
    const std::size_t at = newline + 1 + length;
    std::string why;
    const std::unique_ptr<aiScene> scene =
        model_read::takeOver(input.data() + at, input.size() - at, why);
    if (scene == nullptr) {
        return model_write::writerFailed(why);
    }
    why = model_write::writeScene(*scene, format, file, standIns);
    if (why.empty()) {
        FileReplacer::Manifest files;
        why = FileReplacer::listWritten(folder, files).reason();
        if (why.empty()) {
            say(model_write::finishedMessage(files), 0);
        }
    }
    return why;
}

} // namespace

void helperMain(int argc, char **argv, const FileRead &fileRead) {
    char *end = nullptr;
    const long host = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 3 || end == argv[1] || *end != '\0') {
        usage();
    }
    // A helper outlives no host: a host killed mid-read takes it along, and
    // one that has gone already, before the helper could say so, ends it now.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(host)) {
        _exit(1);
    }
    // A new process for one read or one write: its heap grows in large
    // steps, one heap that the reading thread shares, rather than by a
    // fault and a mapping at a time.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 32 << 20);
    // Each signal that ends a read does what it says, whatever the host did
    // with it (posix_spawn set them all to their defaults; this is the
    // helper's own word for it).
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        if (sig == SIGXCPU || !kSanitizerHandles) {
            std::signal(sig, SIG_DFL);
        }
        sigaddset(&ending, sig);
    }
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    messageOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (messageOut < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        _exit(1);
    }
    // A file size limit fails a write with "File too large".
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string mode = argv[2];
    if (mode == "ping" && argc == 3) {
        say(std::string(1, read_guard::kSaid) + read_guard::kEnd, 0);
    }
    if (mode == "read" && argc == 10) {
        read(argv + 3, fileRead);
    }
    if (mode == "write" && argc == 6) {
        std::string why;
        try {
            why = write(argv[3], argv[4], argv[5]);
        } catch (const std::exception &e) { // out of memory, or a writer that lets one through
            why = model_write::writerFailed(e.what());
        }
        say(model_write::failedMessage(why), 1);
    }
    usage();
}

} // namespace model_helper

} // namespace scenepick
