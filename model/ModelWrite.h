// SPDX-License-Identifier: MIT
// ModelWrite: the model save's writer, which runs in the model helper
// (model/helper/): the posed scene written by the loader's exporter through
// streams that note every failed write, the file's names traded back into
// a glTF save, and the word the writer sends the host of what it finished.
// The host (ModelSave.cpp) prepares the scene and reads the word; both
// ends share this code. Not installed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <scenepick/FileReplacer.h>

struct aiScene;

namespace scenepick {

namespace model_write {

// What the writer said, as one line of a message.
std::string writerFailed(const std::string &why);

// text as UTF-8: valid sequences kept, every other byte read as ISO-8859-1.
std::string asUtf8(const std::string &text);

// The glTF writer makes every node's name unique (and an empty one
// "node"), so the copy's nodes carry unique stand-ins, which the written
// JSON then trades back for the file's names. A stand-in starts with a
// prefix that no string of the scene holds (no name, no path, no metadata,
// nor the file's own name, which the writer's buffer is named after), so no
// string the writer copies from the scene can be taken for one.
struct StandIns {
    std::string prefix;                                     // Starts every stand-in.
    std::vector<std::pair<std::string, std::string>> names; // Stand-in, file's name.
};

// The stand-ins as the host hands them to the helper, and back; false when
// text is not such a list.
std::string encoded(const StandIns &s);
bool decoded(const std::string &text, StandIns &s);

// Writes scene to path in format through the checked streams, then, for a
// glTF save with stand-ins, trades them back for the file's names. "" or
// one line that says what failed.
std::string writeScene(const aiScene &scene, const std::string &format, const std::string &path,
                       const StandIns &standIns);

// What the writer tells the save: 'D' and, for each file it finished, its
// size and its name, each ended by '\0', then one more '\0'; or 'F' and why
// it failed, ended by '\0'. A message without its end was cut short: the
// writer died while it spoke.
struct WriterWord {
    enum Kind { Nothing, Finished, Failed } kind = Nothing;
    std::string why;              // For Failed.
    FileReplacer::Manifest files; // For Finished.
};

std::string finishedMessage(const FileReplacer::Manifest &files);
std::string failedMessage(const std::string &why);
WriterWord heard(const std::string &message);

} // namespace model_write

} // namespace scenepick
