// SPDX-License-Identifier: MIT
// ReadGuard: a trial read of a foreign file in the model helper process
// (scenepick-modelio, model/helper/), under limits on memory, processor time
// and file size and on a stack of its own, so that whatever the read does
// to itself (a stack overflow, an endless loop, an allocation without end)
// ends in the helper, and the caller gets one line that says why. The
// helper reads the file once and, when it comes through, hands its scene
// over; Model::load builds the model from that and reads the file no
// second time.
//
// The helper is started with posix_spawn (ModelHelper.h says how it is
// found and run); it applies the limits to itself and sends its one line
// back, with the scene after an empty one. It dies with the caller. Only
// its whole message says how the read went: a helper that said nothing, or
// was cut short, fails the read, even where the caller's handling of
// SIGCHLD leaves no status to wait for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Inside the helper, grows the allowance as the read opens files; elsewhere
// (a read in the host) it counts nothing. Not copyable: it stands for the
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
    bool enforced;               // True in the helper: the limits are set on the process.
    std::uint64_t startBytes;    // Address space of the process when the read began.
    std::uint64_t memoryAllowed; // What the read may add to startBytes.
    double secondsAllowed;       // Processor time the read may use.
};

// A read: no Problem when the file is fine, or one line that says what is
// wrong with it. It reports the files it opens to the allowance.
using Read = std::function<Problem(Allowance &)>;

// The helper's message: kSaid, the read's line, kEnd; after an empty line
// (the file is fine) the scene in the handed-over form (ModelRead.h):
// kInFile and the size in decimal of what it wrote into the file the host
// gave it, or kInMessage and the scene itself (a file size limit of the
// host's, which the helper inherits, may keep it off the file).
constexpr char kSaid = 'R';
constexpr char kEnd = '\0';
constexpr char kInFile = 'F';
constexpr char kInMessage = 'M';

// The scene a trial handed over: the bytes of the file the helper wrote,
// mapped for reading; empty when there are none. Owns the mapping.
class HandedOver {
public:
    HandedOver() = default;
    ~HandedOver();
    HandedOver(HandedOver &&other) noexcept;
    HandedOver &operator=(HandedOver &&other) noexcept;
    HandedOver(const HandedOver &) = delete;
    HandedOver &operator=(const HandedOver &) = delete;

    // Maps the first size bytes of fd; false when it holds fewer.
    bool map(int fd, std::size_t size);
    // Holds these bytes instead.
    void hold(std::string bytes);
    void reset();
    const char *data() const { return mapped != nullptr ? mapped : held.data(); }
    std::size_t size() const { return mapped != nullptr ? length : held.size(); }

private:
    const char *mapped = nullptr; // The mapping, or null.
    std::size_t length = 0;       // Its length.
    std::string held;             // Or the bytes themselves.
};

// The limits as the helper's command line carries them, in order.
std::vector<std::string> arguments(const Limits &limits);

// Runs the helper's read of path under limits and returns its line, or one
// line that says how the read ended when it did not end by itself: out of
// memory, out of time, stalled, crashed, or no helper to run. When the file
// is fine, scene holds what the helper handed over.
Problem trial(const Limits &limits, const std::string &path, HandedOver &scene);
// The same, what was handed over left unread.
Problem trial(const Limits &limits, const std::string &path);

// In the helper: runs read on a thread with a stack of limits.stackBytes,
// the limits set on this process and grown as the read opens data.
Problem underLimits(const Limits &limits, const Read &read);

// Runs read on a thread with a stack of limits.stackBytes, in this process,
// without enforcing limits: the host's own reads, on the same stack as the
// helper's.
Problem onOwnStack(const Limits &limits, const Read &read);

} // namespace read_guard

} // namespace scenepick
