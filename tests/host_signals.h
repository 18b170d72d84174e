// SPDX-License-Identifier: MIT
// Hosts that handle SIGCHLD their own way, as servers and toolkits' child
// watchers do, for the tests of what the library does in them: each case
// runs in a child process of the test, so that the test program's own
// signal handling stays as it was. Also the children a process has, read
// from /proc.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host_signals {

// What a host does with SIGCHLD.
enum class Children {
    IGNORED, // SIG_IGN: the kernel reaps every child as it ends.
    REAPED,  // A handler that reaps every child that has ended, waitpid(-1, ...).
};

inline void reapAll(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

inline void handle(Children how) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    action.sa_handler = how == Children::IGNORED ? SIG_IGN : reapAll;
    sigaction(SIGCHLD, &action, nullptr);
}

inline const char *nameOf(Children how) {
    return how == Children::IGNORED ? "SIGCHLD ignored" : "SIGCHLD reaped in a handler";
}

// What body returned, run in a child process with SIGCHLD handled as how
// says; or why the child did not come back with it.
inline std::string inHost(Children how, const std::function<std::string()> &body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "no pipe to the host";
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no host process";
    }
    if (pid == 0) {
        close(fds[0]);
        handle(how);
        const std::string said = body() + '\n';
        for (std::size_t sent = 0; sent < said.size();) {
            const ssize_t n = write(fds[1], said.data() + sent, said.size() - sent);
            if (n <= 0) {
                _exit(1);
            }
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR) {
            break;
        }
        said.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        said.empty() || said.back() != '\n') {
        return "the host did not come back (status " + std::to_string(status) + ")";
    }
    said.pop_back();
    return said;
}

// A process's state letter and parent, from /proc/PID/stat; false when it
// is gone.
inline bool stateOf(pid_t pid, char &state, pid_t &parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) {
        return false;
    }
    parent = static_cast<pid_t>(ppid);
    return true;
}

// Gone, or ended and not yet reaped by whoever inherited it.
inline bool ended(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return !stateOf(pid, state, parent) || state == 'Z' || state == 'X';
}

// The processes whose parent is pid.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> found;
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return found;
    }
    for (dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
        char *end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        char state = 0;
        pid_t parent = 0;
        if (*end == '\0' && n > 0 && stateOf(static_cast<pid_t>(n), state, parent) &&
            parent == pid && state != 'Z') {
            found.push_back(static_cast<pid_t>(n));
        }
    }
    closedir(d);
    return found;
}

// pid has a file open whose path holds `part` and ends with `end`.
inline bool hasOpen(pid_t pid, const std::string &part, const std::string &end) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (d == nullptr) {
        return false;
    }
    bool found = false;
    for (dirent *e = readdir(d); e != nullptr && !found; e = readdir(d)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
        const std::string path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        found = path.find(part) != std::string::npos && path.size() >= end.size() &&
                path.compare(path.size() - end.size(), end.size(), end) == 0;
    }
    closedir(d);
    return found;
}

} // namespace host_signals
