// The model helper as a load and a save meet it: where it is found, that
// each starts it once, and that a load reads its file once, in the helper,
// and not a second time in the host.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModelHelper.h"
#include "ModelInternals.h"
#include "model_files.h"
#include "temp_folder.h"
#include <scenepick/Model.h>

using namespace scenepick; // the host layer

namespace {

namespace fs = std::filesystem;

// Sets SCENEPICK_MODELIO (or unsets it, for nullopt) while it lives, then
// puts back what the test found.
class HelperVariable {
public:
    explicit HelperVariable(const std::optional<std::string> &value) {
        const char *was = std::getenv(model_helper::kVariable);
        before = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
        set(value);
    }
    ~HelperVariable() { set(before); }
    HelperVariable(const HelperVariable &) = delete;
    HelperVariable &operator=(const HelperVariable &) = delete;

private:
    static void set(const std::optional<std::string> &value) {
        if (value) {
            setenv(model_helper::kVariable, value->c_str(), 1);
        } else {
            unsetenv(model_helper::kVariable);
        }
    }
    std::optional<std::string> before;
};

std::vector<std::string> linesOf(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ModelHelper, FromTheBuildTreeTheBuiltHelperIsFound) {
    const HelperVariable unset(std::nullopt);
    std::string why;
    EXPECT_EQ(model_helper::location(why), SCENEPICK_MODELIO_BUILT_HERE);
    EXPECT_EQ(why, "");
    std::string error;
    EXPECT_TRUE(Model::load(model_files::kEngine, error)) << error;
}

TEST(ModelHelper, AMissingHelperFailsTheLoadAndTheSaveInOneLineNamingTheVariable) {
    testing_gl::TempFolder folder("scenepick-modelio-");
    std::string error;
    const std::unique_ptr<Model> model = Model::load(model_files::kEngine, error);
    ASSERT_TRUE(model) << error;
    const std::string missing = folder / "no-helper";
    const HelperVariable named(missing);
    const std::string said = "no model helper at " + missing +
                             " (No such file or directory); that is where SCENEPICK_MODELIO says "
                             "it is";
    EXPECT_FALSE(Model::load(model_files::kEngine, error));
    EXPECT_EQ(error, "cannot be read: " + said);
    EXPECT_FALSE(model->save(folder / "out.glb", error));
    EXPECT_EQ(error, "cannot start the writer: " + said);
    EXPECT_FALSE(fs::exists(folder / "out.glb"));
}

// A helper that notes each start in a log, then is the helper.
class CountedHelper : public testing::Test {
protected:
    void SetUp() override {
        std::ofstream script(wrapper);
        script << "#!/bin/sh\necho \"$2\" >>'" << log << "'\nexec '" << SCENEPICK_MODELIO_BUILT_HERE
               << "' \"$@\"\n";
        script.close();
        fs::permissions(wrapper, fs::perms::owner_all);
        variable.emplace(wrapper);
    }
    void TearDown() override { variable.reset(); }

    testing_gl::TempFolder folder{"scenepick-modelio-"};
    const std::string wrapper = folder / "helper.sh";
    const std::string log = folder / "started";
    std::optional<HelperVariable> variable;
};

TEST_F(CountedHelper, ALoadAndASaveEachStartOneHelper) {
    std::string error;
    const std::unique_ptr<Model> model = Model::load(model_files::kEngine, error);
    ASSERT_TRUE(model) << error;
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"read"});
    fs::remove(log);
    EXPECT_TRUE(model->save(folder / "out.glb", error)) << error;
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"write"});
    EXPECT_TRUE(fs::is_regular_file(folder / "out.glb"));
}

// What happened to a file of a folder, in order, while it was watched: the
// kernel's open, read and close events for that name (inotify; a run of
// identical events it reports as one, which is the same for any two reads
// that do the same).
class FileWatch {
public:
    FileWatch(const std::string &folder, std::string name)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name(std::move(name)) {
        if (fd >= 0) {
            inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE);
        }
    }
    ~FileWatch() {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    bool watching() const { return fd >= 0; }

    // The events since the last call.
    std::vector<std::uint32_t> events() {
        std::vector<std::uint32_t> seen;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(at);
                if (e->len > 0 && name == e->name) {
                    seen.push_back(e->mask);
                }
                at += sizeof(inotify_event) + e->len;
            }
        }
        return seen;
    }

private:
    int fd;
    std::string name;
};

// Regression: a load read its file twice, in a trial child and then in the
// host.
TEST(ModelHelper, ALoadReadsItsFileOnceAsAReadInProcessDoes) {
    testing_gl::TempFolder folder("scenepick-modelio-");
    const std::string copy = folder / "engine.glb";
    fs::copy_file(model_files::kEngine, copy);
    FileWatch watch(folder.path(), "engine.glb");
    ASSERT_TRUE(watch.watching()) << std::strerror(errno);
    const Made<Model> bare = ModelInternals::loadInProcess(copy, Model::LoadOptions());
    ASSERT_TRUE(bare.value) << bare.problem.reason();
    const std::vector<std::uint32_t> once = watch.events();
    ASSERT_FALSE(once.empty());
    const Made<Model> guarded = Model::load(copy);
    ASSERT_TRUE(guarded.value) << guarded.problem.reason();
    EXPECT_EQ(watch.events(), once);
}

} // namespace
