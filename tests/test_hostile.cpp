// SPDX-License-Identifier: MIT
// Hostile files against the loader, in the process of a real OpenGL window:
// each is refused with its one-line reason or shown as drawn, none crashes,
// hangs or takes more memory than the read's bound. The files are made
// afresh by tests/hostile_models.py (the demo's corpus run uses the same);
// the trial read that holds the loader's limits is tested on its own first.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModelHelper.h"
#include "ReadGuard.h"
#include "host_signals.h"
#include "model_fixture.h"
#include "temp_folder.h"

using namespace scenepick; // the host layer

using namespace testing_gl;

namespace {

#ifdef SCENEPICK_SANITIZED
// A sanitized child reports a fault itself and leaves with status 1; the
// reason then quotes the report's first line, whose details (addresses,
// sizes) vary, so only its start is expected.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const std::string kSanitizerStop = "cannot be read: the loader stopped on it (exit status 1; ";

// The reason as expected: whole, or in a sanitized build up to where the
// sanitizer's own words begin.
std::string asExpected(const std::string &reason, const std::string &expected) {
    const bool quoted = kSanitized && expected.rfind(kSanitizerStop, 0) == 0;
    return quoted ? reason.substr(0, expected.size()) : reason;
}

constexpr std::uint64_t kMiB = 1U << 20;

// Small limits, so that each way a read can end comes in a second.
read_guard::Limits smallLimits() {
    return read_guard::Limits{64 * kMiB, 16, 1.0, 0.0, 1.0, 8 * kMiB};
}

// The trials below run the tests' probe helper (modelio_probe.cpp): the
// helper's own main on reads that misbehave, each named as the file.
class ReadGuard : public testing::Test {
protected:
    void SetUp() override {
        const char *was = std::getenv(model_helper::kVariable);
        before = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
        setenv(model_helper::kVariable, SCENEPICK_MODELIO_PROBE, 1);
    }
    void TearDown() override {
        if (before) {
            setenv(model_helper::kVariable, before->c_str(), 1);
        } else {
            unsetenv(model_helper::kVariable);
        }
    }
    std::optional<std::string> before; // The variable as the test found it.
};

TEST_F(ReadGuard, EachWayAReadEndsIsOneLine) {
    const struct {
        const char *name;
        const char *read; // The probe's read.
        std::string expected;
    } cases[] = {
        {"its own line", "own-line", "has a reason"},
        {"fine", "fine", ""},
        {"aborts", "aborts", "cannot be read: the loader crashed on it (Aborted)"},
        {"deeper than its stack", "deeper-than-its-stack",
         kSanitized ? kSanitizerStop + "AddressSanitizer: stack-overflow"
                    : "cannot be read: the loader crashed on it (Segmentation fault)"},
        {"busy for ever", "busy-for-ever",
         "cannot be read: the loader was still reading it after the processor time a read may "
         "take"},
        {"blocked for ever", "blocked-for-ever",
         "cannot be read: the loader made no progress on it for 1 s"},
        {"allocating for ever", "allocating-for-ever",
         kSanitized ? kSanitizerStop + "AddressSanitizer: allocator is out of memory"
                    : "cannot be read: needs more than the 64 MB of memory a read may take"},
        {"its allowance grows with its data", "grows-with-its-data", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asExpected(read_guard::trial(smallLimits(), c.read).reason(), c.expected),
                  c.expected);
    }
}

// Regression: a caller that ignored and blocked SIGXCPU (as a program that
// writes files under limits of its own may) kept a busy trial running.
TEST_F(ReadGuard, ProcessorLimitHoldsWhateverTheCallerDoesWithItsSignal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGXCPU, &ignore, &before), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGXCPU);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
    const Problem line = read_guard::trial(smallLimits(), "busy-for-ever");
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGXCPU, &before, nullptr);
    EXPECT_EQ(line.reason(),
              "cannot be read: the loader was still reading it after the processor time a "
              "read may take");
}

// A caller that ignored SIGCHLD read a trial that died without a word by a
// status it never got: "stopped on it (exit status 0)".
TEST_F(ReadGuard, InAHostThatReapsItsOwnChildrenOnlyTheChildsWholeLineCounts) {
    using host_signals::Children;
    const std::string fine = "fine";
    const std::string ownLine = "own-line";
    const std::string wordless = "wordless";
    const std::string unwaited = "cannot be read: the trial read ended without a word, and could "
                                 "not be waited for (No child processes)";
    const struct {
        Children children;
        const char *name;
        const std::string &read; // The probe's read.
        std::string expected;
        bool whole; // Else only its start: whether the host's handler or the trial reaps first.
    } cases[] = {
        {Children::IGNORED, "fine", fine, "", true},
        {Children::IGNORED, "its own line", ownLine, "has a reason", true},
        {Children::IGNORED, "gone without a word", wordless, unwaited, true},
        {Children::REAPED, "fine", fine, "", true},
        {Children::REAPED, "its own line", ownLine, "has a reason", true},
        {Children::REAPED, "gone without a word", wordless, "cannot be read: ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(host_signals::nameOf(c.children)) + ", " + c.name);
        const std::string said = host_signals::inHost(
            c.children, [&] { return read_guard::trial(smallLimits(), c.read).reason(); });
        EXPECT_EQ(c.whole ? said : said.substr(0, c.expected.size()), c.expected) << said;
    }
}

// The trial's limits are the child's alone: this process can still grow.
TEST_F(ReadGuard, LimitsStayInTheChild) {
    EXPECT_EQ(read_guard::trial(smallLimits(), "allocating-for-ever")
                  .reason()
                  .rfind("cannot be read: ", 0),
              0U);
    rlimit memory{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &memory), 0);
    EXPECT_EQ(memory.rlim_cur, RLIM_INFINITY);
    rlimit cpu{};
    ASSERT_EQ(getrlimit(RLIMIT_CPU, &cpu), 0);
    EXPECT_EQ(cpu.rlim_cur, RLIM_INFINITY);
}

// The corpus of hostile files, made once for the whole suite.
class HostileFiles : public GLTest {
protected:
    static void SetUpTestSuite() {
        corpus = std::make_unique<testing_gl::TempFolder>("scenepick-hostile-");
        folder = corpus->path();
        const std::string make =
            "python3 '" HOSTILE_MODELS_SCRIPT "' make '" + folder + "' >/dev/null";
        made = std::system(make.c_str()) == 0;
    }
    static void TearDownTestSuite() { corpus.reset(); }
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(made) << "hostile_models.py could not make the corpus in " << folder;
    }
    static std::string file(const char *name) { return folder + "/" + name; }

    static std::unique_ptr<testing_gl::TempFolder> corpus; // Removed after the suite.
    static std::string folder;                             // Where the corpus is.
    static bool made;                                      // The corpus was made.
};
std::unique_ptr<testing_gl::TempFolder> HostileFiles::corpus;
std::string HostileFiles::folder;
bool HostileFiles::made = false;

struct Refused {
    const char *file;
    std::string reason; // What the loader says, in full.
};

void expectRefused(const std::string &path, const std::string &reason) {
    std::string error;
    EXPECT_FALSE(Model::load(path, error));
    EXPECT_EQ(asExpected(error, reason), reason);
}

// Peak resident size of this process and of the largest trial it waited for.
std::uint64_t peakBytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Regression: a few hundred bytes made the loader take gigabytes (a GLB
// chunk of 4 GB declared, Collada levels each instancing the next twice).
TEST_F(HostileFiles, DeclaredSizesAreWeighedBeforeMemoryIsTaken) {
    const std::uint64_t before = peakBytes(RUSAGE_SELF);
    const std::string outOfMemory =
        kSanitized ? kSanitizerStop + "AddressSanitizer: allocator is out of memory"
                   : "cannot be read: needs more than the 1025 MB of memory a read may take";
    const Refused cases[] = {
        {"json-chunk-4g.glb",
         "cannot be read: declares a chunk of 4294967288 bytes, but the file holds 444"},
        {"bin-chunk-4g.glb",
         "cannot be read: declares a chunk of 4294967280 bytes, but the file holds 444"},
        {"total-4g.glb", "cannot be read: declares 4294967280 bytes, but the file holds 444"},
        {"doubling-20.dae", "has more than 1000000 nodes"},
        {"doubling-24.dae", "has more than 1000000 nodes"},
        {"list-huge.ply", outOfMemory},
        {"mesh-count-huge.x", outOfMemory},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.file);
        expectRefused(file(c.file), c.reason);
    }
    // What the trial may take, its stack included: the files are tiny. This
    // test comes first of its suite, so the trials before it are the small
    // ones of ReadGuard.
    const read_guard::Limits limits = read_guard::defaults();
    const std::uint64_t bound = before + limits.baseBytes + limits.stackBytes + 64 * kMiB;
    EXPECT_LT(peakBytes(RUSAGE_SELF), bound);
    EXPECT_LT(peakBytes(RUSAGE_CHILDREN), bound);
}

// Regression: these crashed the loader (its reader recursed once per level,
// or for ever, before the depth limit applied).
TEST_F(HostileFiles, DeepAndSelfInstancingTreesAreRefused) {
    const std::string deeper = "has a node tree deeper than 1000 levels";
    const std::string loop = "has nodes that instance one another in a loop";
    const Refused cases[] = {
        {"chain-20000.gltf", deeper}, {"nested-10000.dae", deeper},  {"nested-100000.x", deeper},
        {"self-instance.dae", loop},  {"mutual-instance.dae", loop},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.file);
        expectRefused(file(c.file), c.reason);
    }
    // A chain of a million levels is past even the trial's stack: the
    // trial ends on it, and says so.
    std::string error;
    EXPECT_FALSE(Model::load(file("chain-1000000.gltf"), error));
    EXPECT_EQ(error.rfind("cannot be read: the loader ", 0), 0U) << error;
}

// Regression: a PLY header without its end kept the reader busy for ever.
TEST_F(HostileFiles, HeadersWithoutTheirEndAreRefused) {
    const Refused cases[] = {
        {"no-end-header.ply", "has a header without end_header"},
        {"end-header-in-comment.ply", "has a header without end_header"},
        {"binary-count-huge.ply", "declares more elements than the file holds"},
        {"ascii-count-huge.ply", "declares more elements than the file holds"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.file);
        expectRefused(file(c.file), c.reason);
    }
}

// Regression: a buffer that names a pipe kept the loader waiting for ever,
// and a symbolic link loop was called a missing file.
TEST_F(HostileFiles, EveryFileOpenedIsARegularFile) {
    const Refused cases[] = {
        {"pipe.stl", "is not a regular file"},
        {"loop.obj", "too many levels of symbolic links"},
        {"fifo-buffer.gltf", "cannot be read: refers to pipe.bin: is not a regular file"},
        {"device-buffer.gltf", "cannot be read: refers to zero.bin: is not a regular file"},
        {"loop-buffer.gltf",
         "cannot be read: refers to loop.bin: too many levels of symbolic links"},
        {"dir-buffer.gltf", "cannot be read: refers to .: is a directory"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.file);
        expectRefused(file(c.file), c.reason);
    }
    // A material library is not needed to draw: the model is shown without.
    std::unique_ptr<Model> model = mustLoad(file("fifo-material.obj"));
    EXPECT_TRUE(model);
}

// Regression: vertices near float's largest under a node scale near its
// smallest overflowed to infinity when framed, and the part vanished.
TEST_F(HostileFiles, FramingKeepsEveryVertexFinite) {
    for (const char *name : {"float-edge.gltf", "float-edge.obj"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Model> model = mustLoad(file(name));
        ASSERT_TRUE(model);
        EXPECT_TRUE(std::isfinite(model->framingScale()));
        SGRoot root;
        root.addChild(&model->top());
        glMatrixMode(GL_PROJECTION);
        glOrtho(-10.0, 10.0, -10.0, 10.0, -10.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        float low[2] = {HUGE_VALF, HUGE_VALF};
        float high[2] = {-HUGE_VALF, -HUGE_VALF};
        std::size_t vertices = 0;
        for (const Primitive &p : feedback([&] { root.traversal(Knot::kNoSelection); })) {
            for (const FeedbackVertex &v : p.vertices) {
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << v.x << ", " << v.y;
                const float world[2] = {(v.x / kWindowWidth * 2.0f - 1.0f) * 10.0f,
                                        (v.y / kWindowHeight * 2.0f - 1.0f) * 10.0f};
                for (int k = 0; k < 2; ++k) {
                    low[k] = std::min(low[k], world[k]);
                    high[k] = std::max(high[k], world[k]);
                }
                ++vertices;
            }
        }
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        EXPECT_EQ(vertices, 3U) << "the triangle is drawn";
        EXPECT_NEAR(std::max(high[0] - low[0], high[1] - low[1]), Model::kFramedSize, 0.1);
    }
}

} // namespace
