// ReadGuard: a trial read of a foreign file in a child process, under limits
// on memory and processor time and on a stack of its own, so that whatever
// the read does to itself (a stack overflow, an endless loop, an allocation
// without end) ends in the child, and the caller gets one line that says
// why. Model::load reads every file this way first, and reads it for real
// only once the trial has come through.
//
// The child is a fork of the caller: it runs the read and nothing else
// (no OpenGL, no window, no output of the caller's), sends its one line
// back through a pipe and leaves with _exit, so the caller's buffered
// output, exit handlers and display connection stay the caller's alone. It
// dies with the caller. Only its whole line says how the read went: a child
// that said nothing, or was cut short, fails the read, even where the
// caller's handling of SIGCHLD leaves no status to wait for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <scenepick/Problem.h>

namespace scenepick {

namespace read_guard {

// What a read may take. The allowance grows with the data the read opens,
// so that a large honest file gets what it needs and a small hostile one
// cannot take more than the base.
struct Limits {
    std::uint64_t baseBytes;    // Address space a read may add to the process, whatever its data.
    std::uint64_t bytesPerByte; // And this much more per byte of the files it opens.
    double baseSeconds;         // Processor time a read may use, whatever its data.
    double secondsPerMegabyte;  // And this much more per million bytes it opens.
    double stallSeconds;        // Wall time a read may spend without using the processor.
    std::size_t stackBytes;     // Stack of the thread that reads (reserved, touched on use).
};

// The loader's limits: 1 GiB and 16 bytes per byte of data, 10 s and 1 s per
// MB, 10 s without progress, a 256 MiB stack. docs/demo.md states them.
Limits defaults();

// Inside the trial, grows the allowance as the read opens files; elsewhere
// (the real read) it counts nothing. Not copyable: it stands for the
// process's own limits.
class Allowance {
public:
    Allowance(const Limits &limits, bool enforced);
    Allowance(const Allowance &) = delete;
    Allowance &operator=(const Allowance &) = delete;

    // The read has opened `bytes` more of data.
    void addData(std::uint64_t bytes);
    // Address space the read may take now, in bytes.
    std::uint64_t memory() const { return memoryAllowed; }
    // The reason for a read whose allocation failed.
    std::string outOfMemory() const;

private:
    void apply() const;

    const Limits &limits;        // Owned by the caller of run().
    bool enforced;               // True in the trial's child: the limits are set on the process.
    std::uint64_t startBytes;    // Address space of the process when the read began.
    std::uint64_t memoryAllowed; // What the read may add to startBytes.
    double secondsAllowed;       // Processor time the read may use.
};

// A read: no Problem when the file is fine, or one line that says what is
// wrong with it. It reports the files it opens to the allowance.
using Read = std::function<Problem(Allowance &)>;

// Runs read in a child process under limits and returns its line, or one
// line that says how the read ended when it did not end by itself: out of
// memory, out of time, stalled, crashed.
Problem trial(const Limits &limits, const Read &read);

// Runs read on a thread with a stack of limits.stackBytes, in this process,
// without enforcing limits: the real read, on the same stack as the trial.
Problem onOwnStack(const Limits &limits, const Read &read);

} // namespace read_guard

} // namespace scenepick
