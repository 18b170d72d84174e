// SPDX-License-Identifier: MIT
#include "ModelHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <scenepick/Printable.h>

namespace scenepick {

namespace model_helper {

namespace {

// Where the build put the helper, the build tree it belongs to, and where
// the package installs it: compile definitions of the model library.
#ifndef SCENEPICK_MODELIO_BUILT
#define SCENEPICK_MODELIO_BUILT ""
#endif
#ifndef SCENEPICK_BUILD_TREE
#define SCENEPICK_BUILD_TREE ""
#endif
#ifndef SCENEPICK_MODELIO_INSTALLED
#define SCENEPICK_MODELIO_INSTALLED "/usr/local/libexec/scenepick/scenepick-modelio"
#endif

// True when this program's own file lies inside the build tree.
bool runFromBuildTree() {
    const std::string tree = SCENEPICK_BUILD_TREE;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (tree.empty() || n <= 0) {
        return false;
    }
    const std::string self(exe, static_cast<std::size_t>(n));
    return self.compare(0, tree.size() + 1, tree + "/") == 0;
}

std::string missing(const std::string &path, int error, const std::string &advice) {
    return "no model helper at " + printable(path) + " (" + std::strerror(error) + "); " + advice;
}

// The pipes and the socket of one run; each end closed once.
struct Ends {
    int input[2] = {-1, -1};   // Socket pair: [0] the host's, [1] the helper's standard input.
    int message[2] = {-1, -1}; // [0] read by the host, [1] the helper's standard output.
    int errors[2] = {-1, -1};  // [0] read by the host, [1] the helper's standard error.

    Ends() = default;
    Ends(const Ends &) = delete;
    Ends &operator=(const Ends &) = delete;
    ~Ends() {
        for (int *pair : {input, message, errors}) {
            closeEnd(pair[0]);
            closeEnd(pair[1]);
        }
    }
    static void closeEnd(int &fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    bool make() {
        return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) == 0 &&
               pipe2(message, O_CLOEXEC) == 0 && pipe2(errors, O_CLOEXEC) == 0;
    }
};

// Processor time the helper has used, in seconds; negative if unknown.
double cpuSeconds(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) {
        return -1.0;
    }
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Starts the helper at path on the job's arguments with its three standard
// streams the ends' helper sides, and the hand-back file as kHandBack when
// there is one; the error number, or 0.
int start(const std::string &path, const Job &job, const Ends &ends, int handBack, pid_t &pid) {
    std::vector<std::string> words{path, std::to_string(getpid())};
    words.insert(words.end(), job.arguments.begin(), job.arguments.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return ENOMEM;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    // The host may ignore or block the signals that end a helper; the
    // helper gets each at its default, none blocked.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    int error = posix_spawn_file_actions_adddup2(&actions, ends.input[1], STDIN_FILENO);
    for (const auto &[from, to] :
         {std::pair{ends.message[1], STDOUT_FILENO}, std::pair{ends.errors[1], STDERR_FILENO}}) {
        error = error != 0 ? error : posix_spawn_file_actions_adddup2(&actions, from, to);
    }
    if (handBack >= 0) {
        error =
            error != 0 ? error : posix_spawn_file_actions_adddup2(&actions, handBack, kHandBack);
    }
    error = error != 0 ? error
                       : posix_spawnattr_setflags(&attributes,
                                                  POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    error = error != 0 ? error : posix_spawnattr_setsigdefault(&attributes, &all);
    error = error != 0 ? error : posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) {
        error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Feeds the helper its input and reads what it says until both its outputs
// close; false if it stalled for the job's stallSeconds, in which case it
// is killed.
bool exchange(Ends &ends, pid_t pid, const Job &job, std::string &said, std::string &errors) {
    constexpr std::size_t kErrorsKept = 4096;
    std::size_t fed = 0;
    fcntl(ends.input[0], F_SETFL, fcntl(ends.input[0], F_GETFL) | O_NONBLOCK);
    if (job.input.empty()) {
        Ends::closeEnd(ends.input[0]);
    }
    double lastCpu = cpuSeconds(pid);
    double lastProgress = now();
    char buffer[65536];
    std::string *into[2] = {&said, &errors};
    for (;;) {
        pollfd p[3] = {
            {ends.message[0], POLLIN, 0}, {ends.errors[0], POLLIN, 0}, {ends.input[0], POLLOUT, 0}};
        if (p[0].fd < 0 && p[1].fd < 0) {
            return true;
        }
        const int ready = poll(p, 3, 100);
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        for (int k = 0; k < 2 && ready > 0; ++k) {
            if (p[k].fd < 0 || p[k].revents == 0) {
                continue;
            }
            const ssize_t n = read(p[k].fd, buffer, sizeof buffer);
            if (n > 0 && (k == 0 || into[k]->size() < kErrorsKept)) {
                into[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                Ends::closeEnd(k == 0 ? ends.message[0] : ends.errors[0]); // the helper has gone
            }
        }
        if (ready > 0 && p[2].fd >= 0 && p[2].revents != 0) {
            const ssize_t n = send(ends.input[0], job.input.data() + fed, job.input.size() - fed,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                fed += static_cast<std::size_t>(n);
            }
            if (fed == job.input.size() || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                Ends::closeEnd(ends.input[0]); // all fed, or the helper stopped reading
            }
        }
        if (ready > 0 || job.stallSeconds <= 0.0) {
            continue;
        }
        const double cpu = cpuSeconds(pid);
        if (cpu != lastCpu) {
            lastCpu = cpu;
            lastProgress = now();
        } else if (now() - lastProgress > job.stallSeconds) {
            kill(pid, SIGKILL);
            return false;
        }
    }
}

// The body of a framed message, when what came is one whole message.
bool unframed(const std::string &got, std::string &body) {
    const std::size_t newline = got.find('\n');
    if (newline == std::string::npos || newline == 0 || newline > 19 ||
        got.find_first_not_of("0123456789") != newline) {
        return false;
    }
    const unsigned long long size = std::stoull(got.substr(0, newline));
    if (got.size() - newline - 1 != size) {
        return false;
    }
    body = got.substr(newline + 1);
    return true;
}

} // namespace

void Descriptor::reset() {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

std::string location(std::string &why) {
    const char *named = std::getenv(kVariable);
    if (named != nullptr && *named != '\0') {
        if (access(named, X_OK) == 0) {
            return named;
        }
        why = missing(named, errno, std::string("that is where ") + kVariable + " says it is");
        return {};
    }
    std::string built = SCENEPICK_MODELIO_BUILT;
    if (!built.empty() && runFromBuildTree()) {
        if (access(built.c_str(), X_OK) == 0) {
            return built;
        }
        why =
            missing(built, errno, std::string("build it, or set ") + kVariable + " to where it is");
        return {};
    }
    std::string installed = SCENEPICK_MODELIO_INSTALLED;
    if (access(installed.c_str(), X_OK) == 0) {
        return installed;
    }
    why = missing(installed, errno, std::string("set ") + kVariable + " to where it is");
    return {};
}

Ended run(const Job &job) {
    Ended ended;
    const std::string path = location(ended.unstarted);
    if (path.empty()) {
        return ended;
    }
    Ends ends;
    if (!ends.make()) {
        ended.unstarted = std::string("no pipe to the model helper (") + std::strerror(errno) + ")";
        return ended;
    }
    if (job.handBack) {
        ended.handedBack = Descriptor(memfd_create("scenepick-handed-back", MFD_CLOEXEC));
        if (ended.handedBack.get() < 0) {
            ended.unstarted =
                std::string("no file for the model helper's answer (") + std::strerror(errno) + ")";
            return ended;
        }
    }
    pid_t pid = -1;
    if (const int error = start(path, job, ends, ended.handedBack.get(), pid); error != 0) {
        ended.unstarted = "the model helper " + printable(path) + " cannot be started (" +
                          std::strerror(error) + ")";
        return ended;
    }
    for (int *end : {&ends.input[1], &ends.message[1], &ends.errors[1]}) {
        Ends::closeEnd(*end);
    }
    std::string said;
    ended.stalled = !exchange(ends, pid, job, said, ended.errors);
    pid_t waited;
    while ((waited = waitpid(pid, &ended.status, 0)) < 0 && errno == EINTR) {
    }
    ended.waitError = waited < 0 ? errno : 0;
    ended.spoke = !ended.stalled && unframed(said, ended.message);
    return ended;
}

std::string firstError(const std::string &errors) {
    std::size_t at = errors.find("ERROR: ");
    if (at == std::string::npos) {
        at = errors.find_first_not_of("=\n");
        if (at == std::string::npos) {
            return {};
        }
    } else {
        at += 7;
    }
    std::string line = errors.substr(at, errors.find('\n', at) - at);
    constexpr std::size_t kLongest = 200;
    return line.size() > kLongest ? line.substr(0, kLongest) : line;
}

} // namespace model_helper

} // namespace scenepick
