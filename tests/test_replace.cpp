// SPDX-License-Identifier: MIT
// Files replaced whole and never lost, through the one file replacer that
// the model saves and the demo's shots share: the earlier file's mode kept,
// a symbolic link written through to the file it names, names as long as
// the file system takes, and a file size limit reported, not fatal. Each
// case runs for both writers: bytes put in place as a shot is, and a model
// saved as .glb.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_contents.h"
#include "model_files.h"
#include "model_fixture.h"
#include <scenepick/FileReplacer.h>

using namespace scenepick; // the host layer

using namespace testing_gl;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

const char kEarlier[] = "an earlier file, to be kept whole\n";
const char kShot[] = "the new shot's bytes\n";

// A writer puts a new file at a path and returns "" or why it could not;
// what it writes starts with `starts`.
struct Writer {
    const char *name;
    std::function<std::string(const std::string &)> write;
    std::string starts;
};

class ReplaceTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        std::string name = ::testing::TempDir() + "scenepick_replace.XXXXXX";
        ASSERT_NE(mkdtemp(&name[0]), nullptr);
        folder = name;
        model = mustLoad(model_files::kFigure);
        ASSERT_TRUE(model);
        writers = {
            {"shot",
             [](const std::string &path) {
                 FileReplacer replacer(path);
                 const scenepick::Problem why = replacer.write(kShot, sizeof kShot - 1);
                 return (why ? why : replacer.commit()).reason();
             },
             kShot},
            {"model save",
             [this](const std::string &path) {
                 std::string error;
                 return model->save(path, error) ? std::string() : error;
             },
             "glTF"},
        };
    }
    void TearDown() override {
        fs::remove_all(folder);
        GLTest::TearDown();
    }
    // A folder of its own for one case.
    fs::path caseFolder(const std::string &name) {
        const fs::path f = folder / name;
        fs::create_directories(f);
        return f;
    }

    fs::path folder;
    std::unique_ptr<Model> model;
    std::vector<Writer> writers;
};

// A 0600 file came back 0644: the new file took a plain new file's mode.
TEST_F(ReplaceTest, TheEarlierFilesModeIsKept) {
    const mode_t mask = umask(0);
    umask(mask);
    const struct {
        const char *name;
        int earlier; // -1: no earlier file.
        mode_t expected;
    } cases[] = {
        {"private", 0600, 0600},
        {"group may read", 0640, 0640},
        {"anyone may read and run", 0755, 0755},
        {"no earlier file", -1, static_cast<mode_t>(0666 & ~mask)},
    };
    for (const Writer &w : writers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            const fs::path out = caseFolder(std::string(w.name) + c.name) / "out.glb";
            if (c.earlier >= 0) {
                std::ofstream(out) << kEarlier;
                ASSERT_EQ(chmod(out.c_str(), static_cast<mode_t>(c.earlier)), 0);
            }
            ASSERT_EQ(w.write(out.string()), "");
            EXPECT_EQ(modeOf(out), c.expected);
            EXPECT_EQ(contents(out).rfind(w.starts, 0), 0U);
        }
    }
}

// An OUT that was a symbolic link became a regular file, the file it named
// left stale.
TEST_F(ReplaceTest, ASymbolicLinkIsWrittenThrough) {
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // Link, what it names.
        std::string file; // The file written through them, beside the links.
        bool earlier;     // The file exists before the write.
    } cases[] = {
        {"to a file in another folder", {{"out.glb", "real/target.glb"}}, "real/target.glb", true},
        {"absolute", {{"out.glb", "ABS/real/target.glb"}}, "real/target.glb", true},
        {"to a link",
         {{"out.glb", "hop.glb"}, {"hop.glb", "real/target.glb"}},
         "real/target.glb",
         true},
        {"dangling", {{"out.glb", "real/new.glb"}}, "real/new.glb", false},
    };
    for (const Writer &w : writers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            const fs::path here = caseFolder(std::string(w.name) + c.name);
            fs::create_directories(here / "real");
            if (c.earlier) {
                std::ofstream(here / c.file) << kEarlier;
                ASSERT_EQ(chmod((here / c.file).c_str(), 0600), 0);
            }
            for (const auto &link : c.links) {
                std::string to = link.second;
                if (to.rfind("ABS/", 0) == 0) {
                    to = (here / to.substr(4)).string();
                }
                fs::create_symlink(to, here / link.first);
            }
            ASSERT_EQ(w.write((here / "out.glb").string()), "");
            for (const auto &link : c.links) {
                EXPECT_TRUE(fs::is_symlink(here / link.first)) << link.first;
            }
            EXPECT_EQ(contents(here / c.file).rfind(w.starts, 0), 0U);
            if (c.earlier) {
                EXPECT_EQ(modeOf(here / c.file), 0600U);
            }
            EXPECT_EQ(filesIn(here / "real"), std::set<std::string>{fs::path(c.file).filename()});
        }
    }
}

TEST_F(ReplaceTest, ALinkThatLoopsIsRefusedAndNothingIsWritten) {
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path here = caseFolder(w.name);
        fs::create_symlink("b.glb", here / "a.glb");
        fs::create_symlink("a.glb", here / "b.glb");
        EXPECT_EQ(w.write((here / "a.glb").string()),
                  "cannot be replaced: " + std::string(std::strerror(ELOOP)));
        EXPECT_EQ(filesIn(here), (std::set<std::string>{"a.glb", "b.glb"}));
    }
}

// Names of 248 to 255 bytes were refused ("File name too long"): the
// private folder's name was the target's and 8 bytes more.
TEST_F(ReplaceTest, NamesAsLongAsTheFileSystemTakesAreWritten) {
    for (const Writer &w : writers) {
        for (const std::size_t length : {247U, 248U, 251U, 255U}) {
            SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(length) + " bytes");
            const fs::path here = caseFolder(std::string(w.name) + std::to_string(length));
            const std::string name = std::string(length - 4, 'n') + ".glb";
            std::ofstream(here / name) << kEarlier;
            ASSERT_EQ(w.write((here / name).string()), "");
            EXPECT_EQ(contents(here / name).rfind(w.starts, 0), 0U);
            EXPECT_EQ(filesIn(here), std::set<std::string>{name});
        }
    }
}

// A writer killed mid-write, or cut short by a full disk, had its partial
// file moved in when its end went unseen: only what it finished may move.
TEST_F(ReplaceTest, OnlyWhatTheWriterFinishedIsPutInPlace) {
    using Manifest = FileReplacer::Manifest;
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> written; // Name, bytes.
        Manifest finished;
        std::string expected;
    } cases[] = {
        {"as it said",
         {{"out.glb", "whole"}, {"out.bin", "buffer"}},
         Manifest{{"out.glb", 5}, {"out.bin", 6}},
         ""},
        {"shorter than it said",
         {{"out.glb", "who"}},
         Manifest{{"out.glb", 5}},
         "cannot be put in place: what was written is not what the writer finished"},
        {"a file it did not finish",
         {{"out.glb", "whole"}, {"out.bin", "buf"}},
         Manifest{{"out.glb", 5}},
         "cannot be put in place: what was written is not what the writer finished"},
        {"a file it said it finished is not there",
         {{"out.glb", "whole"}},
         Manifest{{"out.glb", 5}, {"out.bin", 6}},
         "cannot be put in place: what was written is not what the writer finished"},
        {"nothing said", {{"out.glb", "whole"}}, Manifest{}, "the writer wrote no file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path here = caseFolder(c.name);
        std::ofstream(here / "out.glb") << kEarlier;
        {
            FileReplacer replacer((here / "out.glb").string());
            for (const auto &file : c.written) {
                std::ofstream(replacer.pathFor(file.first), std::ios::binary) << file.second;
            }
            EXPECT_EQ(replacer.commit(c.finished).reason(), c.expected);
        }
        if (c.expected.empty()) {
            EXPECT_EQ(contents(here / "out.glb"), "whole");
            EXPECT_EQ(filesIn(here), (std::set<std::string>{"out.glb", "out.bin"}));
        } else {
            EXPECT_EQ(contents(here / "out.glb"), kEarlier);
            EXPECT_EQ(filesIn(here), std::set<std::string>{"out.glb"});
        }
    }
}

// The process's umask as the kernel has it, read without setting it; -1
// if it cannot be read.
int umaskNow(int status) {
    char text[4096];
    const ssize_t n = pread(status, text, sizeof text - 1, 0);
    if (n <= 0) {
        return -1;
    }
    text[n] = '\0';
    const char *line = std::strstr(text, "\nUmask:");
    return line == nullptr ? -1 : static_cast<int>(std::strtol(line + 7, nullptr, 8));
}

// A save set the process's umask to 0 for a moment, to learn it: files that
// other threads made meanwhile came out group- and world-writable.
TEST_F(ReplaceTest, TheUmaskStaysAsItIsWhileFilesAreReplaced) {
    constexpr int kMask = 022;
    const mode_t before = umask(kMask);
    const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(status, 0);
    ASSERT_EQ(umaskNow(status), kMask);
    std::atomic<bool> done{false};
    std::atomic<long> looks{0};
    std::atomic<int> seen{kMask};
    const auto watch = [&] {
        const int own = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        while (!done) {
            const int mask = umaskNow(own);
            if (mask != kMask) {
                seen = mask;
            }
            ++looks;
        }
        close(own);
    };
    std::thread watchers[] = {std::thread(watch), std::thread(watch)};
    const struct {
        const Writer &writer;
        int times;
    } runs[] = {{writers[0], 400}, {writers[1], 10}};
    for (const auto &r : runs) {
        const fs::path out = caseFolder(r.writer.name) / "out.glb";
        for (int i = 0; i < r.times; ++i) {
            EXPECT_EQ(r.writer.write(out.string()), "") << r.writer.name; // the watchers join below
        }
    }
    done = true;
    for (std::thread &t : watchers) {
        t.join();
    }
    close(status);
    umask(before);
    EXPECT_GT(looks.load(), 0);
    EXPECT_EQ(seen.load(), kMask) << "in " << looks.load() << " looks";
}

// A file size limit ended the process with SIGXFSZ (status 153) and left
// the temporary file. Here the writer runs in a child of the test with the
// signal's default action, as a host that sets nothing has it.
TEST_F(ReplaceTest, AFileSizeLimitIsReportedAndNothingIsLeft) {
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path here = caseFolder(w.name);
        const fs::path out = here / "out.glb";
        std::ofstream(out) << kEarlier;
        const fs::path said = folder / (std::string(w.name) + ".said");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 16; // below either file; the message file is written after
            setrlimit(RLIMIT_FSIZE, &small);
            const std::string why = w.write(out.string());
            small.rlim_cur = small.rlim_max;
            setrlimit(RLIMIT_FSIZE, &small);
            std::ofstream(said) << why;
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        const std::string tooLarge = std::strerror(EFBIG);
        EXPECT_NE(contents(said).find(tooLarge), std::string::npos) << contents(said);
        EXPECT_EQ(contents(out), kEarlier);
        EXPECT_EQ(filesIn(here), std::set<std::string>{"out.glb"});
    }
}

} // namespace
