// SPDX-License-Identifier: MIT
// ModelHelper: how the model code runs its helper program, scenepick-modelio
// (model/helper/), which reads a file under limits (the trial,
// ReadGuard.h) and writes a save (ModelSave.cpp), so that whatever a
// hostile file or a crashing writer does ends there.
//
// The helper is started with posix_spawn: no code of this process runs
// between the new process and the helper's own main, and the host's pages
// are never copied, however large the host. The helper is found where
// SCENEPICK_MODELIO names it; else, in a program run from the build tree,
// where the build put it; else where the package installed it. It is told
// the host's process number, dies with the host (it sets its own
// parent-death signal and checks that number), and starts with every
// signal at its default and none blocked.
//
// It gets its input on its standard input (a socket: the host never takes
// SIGPIPE from a helper that has gone), says what it has to say once on
// its standard output, framed so that a message cut short is known, and
// anything else it prints goes to its standard error, which the host keeps
// the start of. Only a whole message says how the helper's work went; what
// a caller makes of it with the helper's exit status, or without one (a host
// that ignores SIGCHLD or reaps its children leaves none), is the caller's.
// Not installed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace scenepick {

namespace model_helper {

// The environment variable that names the helper program.
constexpr const char *kVariable = "SCENEPICK_MODELIO";

// Where the helper is; "" when it is not there, with one line in why that
// says where it was looked for and names kVariable.
std::string location(std::string &why);

// A message as the helper sends it: its length in decimal, a newline, the
// bytes.
inline std::string framed(const std::string &body) {
    return std::to_string(body.size()) + '\n' + body;
}

// An open file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor &operator=(Descriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd; }
    void reset();

private:
    int fd = -1;
};

// The descriptor a helper writes what it hands back into, when its job
// asks for one: a file in memory of the host's making, so that much data
// crosses without a pipe's round trips and is read where it lies.
constexpr int kHandBack = 3;

// What the helper is asked to do.
struct Job {
    std::vector<std::string> arguments; // After the helper's path and the host's number.
    std::string input;                  // Written to its standard input, which then closes.
    double stallSeconds = 0.0; // Killed after this long without using the processor; 0: never.
    bool handBack = false;     // It gets a file as kHandBack, which Ended::handedBack keeps.
};

// How it went.
struct Ended {
    std::string unstarted; // Why the helper could not be started; "" when it was.
    bool stalled = false;  // It made no progress for the job's stallSeconds and was killed.
    bool spoke = false;    // It sent a whole message, which is in message.
    std::string message;
    std::string errors;    // The start of what it wrote to its standard error.
    int waitError = 0;     // errno of the wait when there was no status to wait for; else 0.
    int status = 0;        // The wait's status when waitError is 0.
    Descriptor handedBack; // The job's hand-back file, when it asked for one.
};

// Runs the helper on job and waits for it.
Ended run(const Job &job);

// The first line of what the helper wrote to its standard error that says
// what went wrong (a sanitizer's ERROR line, else its first line), without
// a report's process number; "" when it wrote nothing.
std::string firstError(const std::string &errors);

} // namespace model_helper

} // namespace scenepick
