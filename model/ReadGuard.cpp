// SPDX-License-Identifier: MIT
// The trial: the model helper's read of a file under limits, and what the
// host makes of how it ended. The limits themselves are ReadLimits.cpp.
#include "ReadGuard.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ModelHelper.h"

namespace scenepick {

namespace read_guard {

namespace {

std::string seconds(double s) {
    return std::to_string(static_cast<long long>(std::ceil(s))) + " s";
}

// A limit as the helper's command line gives it, exactly.
std::string exact(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The line for a helper that ended without a message of its own.
std::string howItEnded(int status, const std::string &errors) {
    std::string how;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU) {
            return "cannot be read: the loader was still reading it after the processor time a "
                   "read may take";
        }
        const char *name = strsignal(sig);
        how = std::string("cannot be read: the loader crashed on it (") +
              (name != nullptr ? name : "signal " + std::to_string(sig));
    } else if (WIFEXITED(status)) {
        how = "cannot be read: the loader stopped on it (exit status " +
              std::to_string(WEXITSTATUS(status));
    } else {
        how = "cannot be read: the loader stopped on it (";
    }
    const std::string said = model_helper::firstError(errors);
    return how + (said.empty() ? "" : "; " + said) + ")";
}

} // namespace

std::vector<std::string> arguments(const Limits &limits) {
    return {std::to_string(limits.baseBytes), std::to_string(limits.bytesPerByte),
            exact(limits.baseSeconds),        exact(limits.secondsPerMegabyte),
            exact(limits.stallSeconds),       std::to_string(limits.stackBytes)};
}

HandedOver::~HandedOver() {
    reset();
}

HandedOver::HandedOver(HandedOver &&other) noexcept
    : mapped(other.mapped), length(other.length), held(std::move(other.held)) {
    other.mapped = nullptr;
    other.length = 0;
}

HandedOver &HandedOver::operator=(HandedOver &&other) noexcept {
    if (this != &other) {
        reset();
        std::swap(mapped, other.mapped);
        std::swap(length, other.length);
        held.swap(other.held);
    }
    return *this;
}

bool HandedOver::map(int fd, std::size_t size) {
    reset();
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) < size) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    // Read whole at once, so its pages are mapped in one go, not one a fault.
    void *at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) {
        return false;
    }
    mapped = static_cast<const char *>(at);
    length = size;
    return true;
}

void HandedOver::hold(std::string bytes) {
    reset();
    held = std::move(bytes);
}

void HandedOver::reset() {
    if (mapped != nullptr) {
        munmap(const_cast<char *>(mapped), length);
    }
    mapped = nullptr;
    length = 0;
    std::string().swap(held);
}

Problem trial(const Limits &limits, const std::string &path, HandedOver &scene) {
    scene.reset();
    model_helper::Job job;
    job.arguments = {"read"};
    for (const std::string &a : arguments(limits)) {
        job.arguments.push_back(a);
    }
    job.arguments.push_back(path);
    job.stallSeconds = limits.stallSeconds;
    job.handBack = true;
    model_helper::Ended ended = model_helper::run(job);
    if (!ended.unstarted.empty()) {
        return Problem("cannot be read: " + ended.unstarted);
    }
    if (ended.stalled) {
        return Problem("cannot be read: the loader made no progress on it for " +
                       seconds(limits.stallSeconds));
    }
    // The helper's word: kSaid, its line, kEnd, and after a line that is
    // empty the scene. A host that ignores SIGCHLD, or reaps its children
    // in a handler, leaves no status to wait for: then only the word counts.
    const std::string &m = ended.message;
    const std::size_t end = m.find(kEnd);
    const bool spoke = ended.spoke && m.size() >= 2 && m[0] == kSaid && end != std::string::npos;
    if (spoke &&
        (ended.waitError != 0 || (WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0))) {
        if (end > 1) {
            return Problem(m.substr(1, end - 1));
        }
        const char where = end + 1 < m.size() ? m[end + 1] : kEnd;
        const std::string rest = m.substr(std::min(end + 2, m.size()));
        const bool inFile = where == kInFile && !rest.empty() && rest.size() <= 19 &&
                            rest.find_first_not_of("0123456789") == std::string::npos;
        if (where == kInMessage) {
            scene.hold(rest);
        } else if (!inFile || !scene.map(ended.handedBack.get(), std::stoull(rest))) {
            return Problem("cannot be read: the loader's scene did not reach the host");
        }
        return {};
    }
    if (ended.waitError != 0) {
        const std::string said = model_helper::firstError(ended.errors);
        return Problem("cannot be read: the trial read ended without a word, and could not be "
                       "waited for (" +
                       std::string(std::strerror(ended.waitError)) +
                       (said.empty() ? "" : "; " + said) + ")");
    }
    return Problem(howItEnded(ended.status, ended.errors));
}

Problem trial(const Limits &limits, const std::string &path) {
    HandedOver scene;
    return trial(limits, path, scene);
}

} // namespace read_guard

} // namespace scenepick
