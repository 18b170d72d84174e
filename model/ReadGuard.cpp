#include "ReadGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <new>

namespace scenepick {

namespace read_guard {

namespace {

constexpr std::uint64_t kMegabyte = 1000000;
constexpr std::uint64_t kMebibyte = 1U << 20;

// A sanitized build's runtime catches faults itself, reports them and
// exits; its handlers are left in place in the trial so that the report
// comes back with the reason.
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

std::string seconds(double s) {
    return std::to_string(static_cast<long long>(std::ceil(s))) + " s";
}

// The child's message: 'R', its line, and '\0' to end it; a message cut
// short is no word at all.
constexpr char kSaid = 'R';
constexpr char kEnd = '\0';

// The child: the read under limits, its line down the pipe, then _exit.
[[noreturn]] void child(int out, pid_t parent, const Limits &limits, const Read &read) {
    // A trial outlives no caller: a caller killed mid-read takes it along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(1);
    }
    // The caller may ignore or block the signals that end a read, or catch
    // them to clean up after itself; in the trial each does what it says.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        if (sig == SIGXCPU || !kSanitizerHandles) {
            std::signal(sig, SIG_DFL);
        }
        sigaddset(&ending, sig);
    }
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    const std::string line = readOnStack(limits, true, read);
    std::string message = kSaid + line.substr(0, line.find(kEnd));
    message += kEnd;
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = write(out, message.data() + sent, message.size() - sent);
        if (n <= 0 && errno != EINTR) {
            _exit(1);
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    _exit(0);
}

// Processor time the child has used, in seconds; negative if unknown.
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

// What the child sends: its line on one pipe, anything it writes to its
// standard error (a sanitizer's report, say) on the other.
struct FromChild {
    std::string message;
    std::string errors;
};

// Reads both pipes until both close; false if the child stalled for
// limits.stallSeconds, in which case it is killed.
bool collect(const int in[2], pid_t pid, const Limits &limits, FromChild &got) {
    constexpr std::size_t kErrorsKept = 4096;
    double lastCpu = cpuSeconds(pid);
    double lastProgress = now();
    char buffer[4096];
    pollfd p[2] = {{in[0], POLLIN, 0}, {in[1], POLLIN, 0}};
    std::string *into[2] = {&got.message, &got.errors};
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const int ready = poll(p, 2, 100);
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
                p[k].fd = -1; // closed: the child has gone
            }
        }
        if (ready > 0) {
            continue;
        }
        const double cpu = cpuSeconds(pid);
        if (cpu != lastCpu) {
            lastCpu = cpu;
            lastProgress = now();
        } else if (now() - lastProgress > limits.stallSeconds) {
            kill(pid, SIGKILL);
            return false;
        }
    }
    return true;
}

// The first line of what the child wrote that says what went wrong (a
// sanitizer's ERROR line, else its first line), without the report's
// process number.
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

// The line for a child that ended without a message of its own.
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
    const std::string said = firstError(errors);
    return how + (said.empty() ? "" : "; " + said) + ")";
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

namespace {

// The child's line travels as text; the caller gets it as a Problem.
std::string trialLine(const Limits &limits, const Read &read) {
    int line[2];
    int errors[2];
    if (pipe2(line, O_CLOEXEC) != 0) {
        return "cannot be read: no pipe to a trial read (" + std::string(strerror(errno)) + ")";
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        const int err = errno;
        close(line[0]);
        close(line[1]);
        return "cannot be read: no pipe to a trial read (" + std::string(strerror(err)) + ")";
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        for (const int fd : {line[0], line[1], errors[0], errors[1]}) {
            close(fd);
        }
        return "cannot be read: no process for a trial read (" + std::string(strerror(err)) + ")";
    }
    if (pid == 0) {
        close(line[0]);
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO); // the caller's standard error stays one line
        child(line[1], parent, limits, read);
    }
    close(line[1]);
    close(errors[1]);
    FromChild got;
    const int in[2] = {line[0], errors[0]};
    const bool ended = collect(in, pid, limits, got);
    close(line[0]);
    close(errors[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    const int waitError = waited < 0 ? errno : 0;
    if (!ended) {
        return "cannot be read: the loader made no progress on it for " +
               seconds(limits.stallSeconds);
    }
    const bool spoke = got.message.size() >= 2 && got.message[0] == kSaid &&
                       got.message.find(kEnd) == got.message.size() - 1;
    // A caller that ignores SIGCHLD, or reaps its children in a handler,
    // leaves no status to wait for: then only the child's whole line counts.
    if (spoke && (waitError != 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0))) {
        return got.message.substr(1, got.message.size() - 2);
    }
    if (waitError != 0) {
        const std::string said = firstError(got.errors);
        return "cannot be read: the trial read ended without a word, and could not be waited "
               "for (" +
               std::string(strerror(waitError)) + (said.empty() ? "" : "; " + said) + ")";
    }
    return howItEnded(status, got.errors);
}

} // namespace

Problem trial(const Limits &limits, const Read &read) {
    return Problem(trialLine(limits, read));
}

Problem onOwnStack(const Limits &limits, const Read &read) {
    return Problem(readOnStack(limits, false, read));
}

} // namespace read_guard

} // namespace scenepick
