// SPDX-License-Identifier: MIT
// TempFolder: a folder of its own under the temporary folder (TMPDIR, or
// /tmp when it is unset or empty), made when the guard is and removed with
// all it holds when the guard ends. A test that keeps its files in one
// leaves nothing behind, whether it passes or an assertion returns early.
// Only the process that made the folder removes it: a forked child that
// exits through the destructors leaves it to its parent. Movable, not
// copyable: two guards would remove one folder twice. Free of GoogleTest,
// like the rest of the support library.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace testing_gl {

class TempFolder {
public:
    // A fresh folder whose name is prefix and six random characters; throws
    // std::system_error when the temporary folder takes none.
    explicit TempFolder(const std::string &prefix = "scenepick-") : made(make(prefix)) {}
    ~TempFolder() { remove(); }

    TempFolder(TempFolder &&other) noexcept
        : made(std::exchange(other.made, std::string())), owner(other.owner) {}
    TempFolder &operator=(TempFolder &&other) noexcept {
        if (this != &other) {
            remove();
            made = std::exchange(other.made, std::string());
            owner = other.owner;
        }
        return *this;
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The folder, without a trailing slash.
    const std::string &path() const { return made; }

    // The path of name inside the folder.
    std::string operator/(const std::string &name) const { return made + "/" + name; }

    // Where new folders go: TMPDIR, else /tmp, without a trailing slash.
    static std::string base() {
        const char *dir = std::getenv("TMPDIR");
        std::string b = dir != nullptr && *dir != '\0' ? dir : "/tmp";
        while (b.size() > 1 && b.back() == '/') {
            b.pop_back();
        }
        return b;
    }

private:
    static std::string make(const std::string &prefix) {
        std::string name = base() + "/" + prefix + "XXXXXX";
        if (mkdtemp(&name[0]) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
        }
        return name;
    }

    // A test may have taken the write permission off a folder inside to see
    // a save refused; removing what it holds needs the permission back.
    void remove() noexcept {
        if (made.empty() || owner != getpid()) {
            return;
        }
        namespace fs = std::filesystem;
        std::error_code ignored;
        if (fs::remove_all(made, ignored) == static_cast<std::uintmax_t>(-1)) {
            fs::permissions(made, fs::perms::owner_all, fs::perm_options::add, ignored);
            for (fs::recursive_directory_iterator it(made, ignored), end; it != end;
                 it.increment(ignored)) {
                if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                                    ignored);
                }
            }
            fs::remove_all(made, ignored);
        }
        made.clear();
    }

    std::string made;       // The folder; empty once removed or moved from.
    pid_t owner = getpid(); // The process that made it, the only one to remove it.
};

} // namespace testing_gl
