// SPDX-License-Identifier: MIT
// The limits a read is held to and the stack it runs on: what the model
// helper applies to itself, and what the host's own reads share. The trial
// that runs the helper is ReadGuard.cpp.
#include "ReadGuard.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <new>

namespace scenepick {

namespace read_guard {

namespace {

constexpr std::uint64_t kMegabyte = 1000000;
constexpr std::uint64_t kMebibyte = 1U << 20;

// Address space of this process now, from the kernel's own count.
std::uint64_t addressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Sets the soft limit, never above the hard one, which only a privileged
// process could raise.
void setSoftLimit(int resource, rlim_t value) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) {
        return;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
    setrlimit(resource, &limit);
}

// What a thread with its own stack runs, and where its result goes.
struct ThreadJob {
    const std::function<std::string()> *run;
    std::string result;
    std::exception_ptr failure;
};

void *runJob(void *arg) {
    auto *job = static_cast<ThreadJob *>(arg);
    try {
        job->result = (*job->run)();
    } catch (...) {
        job->failure = std::current_exception();
    }
    return nullptr;
}

// Runs run on a thread of its own stack and joins it, its exception passed
// on; false when no such thread can be made.
bool runOnStack(std::size_t stackBytes, const std::function<std::string()> &run,
                std::string &result) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    ThreadJob job{&run, {}, nullptr};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                         pthread_create(&thread, &attr, runJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        return false;
    }
    pthread_join(thread, nullptr);
    if (job.failure) {
        std::rethrow_exception(job.failure);
    }
    result = std::move(job.result);
    return true;
}

// The read on its own stack with its allowance, made on that thread so that
// the stack is not counted against it; a failed allocation or an exception
// is the reason.
std::string readOnStack(const Limits &limits, bool enforced, const Read &read) {
    std::string line;
    try {
        const std::function<std::string()> run = [&] {
            Allowance allowance(limits, enforced);
            try {
                return read(allowance).reason();
            } catch (const std::bad_alloc &) {
                return allowance.outOfMemory();
            }
        };
        if (!runOnStack(limits.stackBytes, run, line)) {
            line = "cannot be read: no thread could be started to read it";
        }
    } catch (const std::exception &e) {
        line = std::string("cannot be read: ") + e.what();
    } catch (...) {
        line = "cannot be read: the read failed";
    }
    return line;
}

std::string megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + kMebibyte - 1) / kMebibyte) + " MB";
}

} // namespace

Limits defaults() {
    return Limits{kMebibyte * 1024, 16, 10.0, 1.0, 10.0, kMebibyte * 256};
}

Allowance::Allowance(const Limits &limits, bool enforced)
    : limits(limits), enforced(enforced), startBytes(enforced ? addressSpace() : 0),
      memoryAllowed(limits.baseBytes), secondsAllowed(limits.baseSeconds) {
    apply();
}

void Allowance::addData(std::uint64_t bytes) {
    const std::uint64_t room = UINT64_MAX / 4 - memoryAllowed;
    memoryAllowed += std::min(room / std::max<std::uint64_t>(limits.bytesPerByte, 1), bytes) *
                     limits.bytesPerByte;
    secondsAllowed += limits.secondsPerMegabyte * static_cast<double>(bytes) / kMegabyte;
    apply();
}

std::string Allowance::outOfMemory() const {
    if (!enforced) {
        return "cannot be read: not enough memory";
    }
    return "cannot be read: needs more than the " + megabytes(memoryAllowed) +
           " of memory a read may take";
}

void Allowance::apply() const {
    if (!enforced) {
        return;
    }
    setSoftLimit(RLIMIT_AS, static_cast<rlim_t>(startBytes + memoryAllowed));
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const double spent = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    setSoftLimit(RLIMIT_CPU, static_cast<rlim_t>(std::ceil(spent + secondsAllowed)));
}

Problem underLimits(const Limits &limits, const Read &read) {
    return Problem(readOnStack(limits, true, read));
}

Problem onOwnStack(const Limits &limits, const Read &read) {
    return Problem(readOnStack(limits, false, read));
}

} // namespace read_guard

} // namespace scenepick
