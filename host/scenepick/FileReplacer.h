// FileReplacer: puts new files at a name so that a reader finds either the
// file that was there or the whole new one, never a part, and a write that
// fails (a full disk, a file size limit, a writer that crashes) leaves the
// earlier file as it was. The model saves and the demo's screenshots both
// write through it.
//
// The new files are written into a private folder made beside the target,
// on the same file system, under their final names (a format of several
// files names its extra files after the main one, and each must already
// carry its final name when written). commit() syncs each, gives it the mode
// of the file it replaces (a new file the mode a plain new file gets), and
// renames it into place, the main file last; the folder, and whatever is
// left in it, goes with the FileReplacer. For a format of several files, an
// interruption between those renames can leave new extra files next to the
// old main file.
//
// A target that is a symbolic link is written through: the file it names
// (followed link by link, dangling or not) is replaced and the link stays.
// The private folder's name is short and fixed in length, so that any name
// the file system takes (up to 255 bytes) can be replaced.
//
// Writes that go through write() run with SIGXFSZ ignored, so that a file
// size limit fails the write ("File too large") rather than ending the
// process; the host's own disposition is put back afterwards. The model save
// runs its writer in a child process that ignores it for its whole life.
#pragma once

#include <cstddef>
#include <string>

#include <scenepick/Problem.h>

namespace scenepick {

class FileReplacer {
public:
    // What stops a file from being put at a target, found before anything
    // is written.
    struct Obstacle {
        enum Kind {
            NONE,           // Nothing: the target can be replaced.
            IS_DIRECTORY,   // The target (or the file its link names) is a folder.
            NOT_REGULAR,    // A device, a FIFO, a socket.
            CANNOT_REPLACE, // Exists, and this process may not write it (errno in reason).
            FOLDER          // No file can be made in its folder (errno in reason).
        };
        Kind kind = NONE;
        std::string folder; // The folder the new file goes in.
        std::string reason; // The system's words for CANNOT_REPLACE and FOLDER.
        // One line for a model save: "is a directory", "cannot write in its folder: ...".
        scenepick::Problem problem() const;
    };

    // Checks target and makes the private folder; error() says why not.
    explicit FileReplacer(const std::string &target);
    ~FileReplacer();
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // What stops target from being replaced, trying for real: the private
    // folder is made and removed at once (permission bits say little to root
    // or on a read-only mount).
    static Obstacle check(const std::string &target);

    // Nothing while the replacer is ready; else one line for a model save.
    const scenepick::Problem &problem() const { return failure; }

    // The file the target names once links are followed: its folder and name.
    const std::string &folder() const { return into; }
    const std::string &name() const { return mainName; }

    // Where a new file called name is written before commit(): in the
    // private folder. pathFor(name()) is the main file.
    std::string pathFor(const std::string &fileName) const;

    // Writes the main file whole, with SIGXFSZ ignored. Nothing or the
    // system's words for what failed.
    scenepick::Problem write(const void *data, std::size_t size);

    // Every file of the private folder put in place, main file last, each
    // synced first and the folder synced after. Nothing or one line: "cannot
    // be written: ..." (a sync), "cannot be put in place: ..." (a rename).
    scenepick::Problem commit();

private:
    scenepick::Problem failure; // Why the replacer is not ready; nothing when it is.
    std::string into;           // Folder of the file the target names.
    std::string mainName;       // That file's name.
    std::string privateFolder;  // Made beside it; "" until made. Removed with what it holds.
};

} // namespace scenepick
