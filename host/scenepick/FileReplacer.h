// SPDX-License-Identifier: MIT
// FileReplacer: puts new files at a name so that a reader finds either the
// file that was there or the whole new one, never a part, and a write that
// fails (a full disk, a file size limit, a writer that crashes) leaves the
// earlier file as it was. The model saves and the demo's screenshots both
// write through it.
//
// The new files are written into a private folder made beside the target,
// on the same file system, under their final names (a format of several
// files names its extra files after the main one, and each must already
// carry its final name when written). commit() puts in place only what the
// writer says it finished: the folder must hold exactly the files of the
// writer's Manifest, each at its size, else nothing moves. It then syncs
// each, gives it the mode of the file it replaces (a new file keeps the mode
// it was made with, the umask applied by the kernel; the process's umask is
// never touched), and renames it into place, the main file last; the
// folder, and whatever is left in it, goes with the FileReplacer. For a
// format of several files, an interruption between those renames can leave
// new extra files next to the old main file.
//
// The private folder is named for the process that made it,
// `.scenepick-PPPPPPPPPP-XXXXXX`, and that process holds a lock on it (an
// flock, which goes with the last process holding it; the model helper that
// writes into the folder dies with its host). A process killed mid-save leaves its folder behind;
// the next FileReplacer made in that folder removes every folder of that exact pattern, and this
// user's, whose lock no process holds (on a file system without locks: whose maker is no longer
// running), and nothing else.
//
// A target that is a symbolic link is written through: the file it names
// (followed link by link, dangling or not) is replaced and the link stays.
// The private folder's name is short and fixed in length, so that any name
// the file system takes (up to 255 bytes) can be replaced.
//
// Writes that go through write() run with SIGXFSZ ignored, so that a file
// size limit fails the write ("File too large") rather than ending the
// process; the host's own disposition is put back afterwards. The model save
// runs its writer in the model helper, which ignores it for its whole life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <scenepick/Problem.h>

namespace scenepick {

class FileReplacer {
public:
    // What stops a file from being put at a target, found before anything
    // is written.
    struct Obstacle {
        enum Kind {
            None,          // Nothing: the target can be replaced.
            IsDirectory,   // The target (or the file its link names) is a folder.
            NotRegular,    // A device, a FIFO, a socket.
            CannotReplace, // Exists, and this process may not write it (errno in reason).
            Folder         // No file can be made in its folder (errno in reason).
        };
        Kind kind = None;
        std::string folder; // The folder the new file goes in.
        std::string reason; // The system's words for CannotReplace and Folder.
        // One line for a model save: "is a directory", "cannot write in its folder: ...".
        scenepick::Problem problem() const;
    };

    // What a writer says it finished in the private folder: each file's
    // name and size once it was closed.
    struct Written {
        std::string name;
        std::uint64_t size;
        bool operator==(const Written &o) const { return name == o.name && size == o.size; }
    };
    using Manifest = std::vector<Written>;

    // Checks target, removes what dead saves left in its folder and makes
    // the private folder; problem() says why not.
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

    // Writes the main file whole, with SIGXFSZ ignored, and notes it as
    // finished for commit(). Nothing or the system's words for what failed.
    scenepick::Problem write(const void *data, std::size_t size);

    // What the private folder holds now, by name; a writer that has closed
    // its files lists them so. Nothing or one line.
    scenepick::Problem listWritten(Manifest &files) const;
    // The same of a private folder by its path, for a writer in another
    // process: pathFor("") is the folder.
    static scenepick::Problem listWritten(const std::string &privateFolder, Manifest &files);

    // The files that finished (the writer's word for them) put in place,
    // main file last, each synced first and the folder synced after. Nothing
    // or one line: "cannot be put in place: ..." (the folder does not hold
    // what the writer finished, or a rename failed), "cannot be written:
    // ..." (a sync).
    scenepick::Problem commit(const Manifest &finished);
    // What write() finished.
    scenepick::Problem commit() { return commit(wrote); }

private:
    scenepick::Problem failure; // Why the replacer is not ready; nothing when it is.
    std::string into;           // Folder of the file the target names.
    std::string mainName;       // That file's name.
    std::string privateFolder;  // Made beside it; "" until made. Removed with what it holds.
    int lock = -1;              // The private folder, open and locked while it lives; -1 if none.
    Manifest wrote;             // What write() finished.
};

} // namespace scenepick
