// SPDX-License-Identifier: MIT
// Model::save: the loaded scene copied with every node's transform set to
// its current pose, mended where the target format forbids what the file
// holds, and written by the loader's exporter through a FileReplacer (which
// says why a folder and not one temporary file, and how the files reach
// their place).
//
// The exporter runs in the model helper (ModelHelper.h, ModelWrite.h): it
// trusts what it is handed, and a writer that crashes must neither end the
// host nor leave the private folder behind. The host hands it the posed
// scene in the loader's binary form with the names to trade back; the
// helper ignores SIGXFSZ, so that a file size limit fails the write with
// "File too large", and dies with the host; it writes only into the private
// folder and says which files it finished, at what size. The host puts in
// place only those, as they were, and only on that word: a status to wait
// for is not enough, nor is its absence taken for success.
#include <assimp/SceneCombiner.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <assimp/Exporter.hpp>
#include <sys/wait.h>

#include "ModelHelper.h"
#include "ModelInternals.h"
#include "ModelRead.h"
#include "ModelWrite.h"
#include "SaveSteps.h"
#include <scenepick/FileReplacer.h>
#include <scenepick/Model.h>
#include <scenepick/Printable.h>

namespace scenepick {

namespace fs = std::filesystem;

std::string save_steps::lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool save_steps::isGltf(const std::string &format) {
    return format == "gltf2" || format == "glb2" || format == "gltf" || format == "glb";
}

namespace {

using save_steps::isGltf;
using save_steps::lowerCase;
using save_steps::Repairs;

// The first exporter whose extension is path's: the loader lists the
// current glTF writers ("gltf2", "glb2") before the older ones.
std::string formatFor(const Assimp::Exporter &exporter, const fs::path &path, std::string &error) {
    const std::string extension = lowerCase(path.extension().string());
    if (extension.size() < 2) {
        error = "has no extension to choose a format by";
        return {};
    }
    for (std::size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc *format = exporter.GetExportFormatDescription(i);
        if (format != nullptr && format->fileExtension != nullptr &&
            extension.compare(1, std::string::npos, format->fileExtension) == 0) {
            return format->id;
        }
    }
    error = "no exporter writes " + extension + " files";
    return {};
}

aiMatrix4x4 rowMajor(const double m[16]) {
    aiMatrix4x4 out;
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned col = 0; col < 4; ++col) {
            out[row][col] = static_cast<ai_real>(m[4 * col + row]);
        }
    }
    return out;
}

// Pairs each node of a scene with the node at the same place in its copy.
void pairNodes(const aiNode *from, aiNode *to,
               std::unordered_map<const aiNode *, aiNode *> &copyOf) {
    copyOf[from] = to;
    for (unsigned k = 0; k < from->mNumChildren && k < to->mNumChildren; ++k) {
        pairNodes(from->mChildren[k], to->mChildren[k], copyOf);
    }
}

// Animation tracks would move the nodes away from the pose when a viewer
// plays them, so the copy keeps the pose alone.
void dropAnimations(aiScene &scene) {
    for (unsigned i = 0; i < scene.mNumAnimations; ++i) {
        delete scene.mAnimations[i];
    }
    delete[] scene.mAnimations;
    scene.mAnimations = nullptr;
    scene.mNumAnimations = 0;
}

// glTF wants a node's matrix to split into translation, rotation and scale,
// which a scale of zero does not: the validator's split divides by it. Such
// a scale (or one below kFlattest of the node's largest) is written as
// kFlattest of the largest, along the turned axis, which no viewer tells
// from flat and every reader splits.
constexpr double kFlattest = 1e-7;

bool makeSplittable(const ModelNode &node, double local[16]) {
    // Read only: a save must not leave every node watched (knot.h).
    const SGTransform &placing = *node.placing;
    const double *r = placing.getRotation();
    const double *s = placing.getScale();
    double scale[3] = {s[0], s[5], s[10]};
    const double largest =
        std::max({std::fabs(scale[0]), std::fabs(scale[1]), std::fabs(scale[2])});
    const double floor = largest > 0.0 ? kFlattest * largest : 1e-30;
    bool changed = false;
    for (double &v : scale) {
        if (!(std::fabs(v) >= floor)) {
            v = std::signbit(v) ? -floor : floor;
            changed = true;
        }
    }
    for (int j = 0; changed && j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            local[4 * j + i] = r[4 * j + i] * scale[j];
        }
    }
    return changed;
}

// The loaded scene, in the file's units, with every node's transform as it
// stands now and no animation tracks. Also lists the copy's nodes in the
// model's order.
std::unique_ptr<aiScene> posedCopy(const Model &model, bool splittable, Repairs &repairs,
                                   std::vector<aiNode *> &nodes) {
    aiScene *copied = nullptr;
    Assimp::SceneCombiner::CopyScene(&copied, ModelInternals::scene(model));
    std::unique_ptr<aiScene> posed(copied);
    std::unordered_map<const aiNode *, aiNode *> copyOf;
    pairNodes(ModelInternals::scene(model)->mRootNode, posed->mRootNode, copyOf);
    for (std::size_t i = 0; i < model.nodes().size(); ++i) {
        double local[16];
        model.localMatrix(i, local);
        if (splittable && makeSplittable(model.nodes()[i], local)) {
            repairs.push_back("node " + std::to_string(i) + ": a scale of zero written as " +
                              "a ten-millionth of its largest");
        }
        aiNode *node = copyOf.at(ModelInternals::source(model, i));
        node->mTransformation = rowMajor(local);
        nodes.push_back(node);
    }
    dropAnimations(*posed);
    return posed;
}

// ---- Text: glTF holds UTF-8 alone --------------------------------------

// What the save makes of the writer's word and of how it ended. A host
// that ignores SIGCHLD, or reaps its children in a handler, leaves no
// status to wait for (waitError): then only the writer's own complete word
// that it finished lets the files be moved.
std::string verdict(const model_helper::Ended &ended, FileReplacer::Manifest &finished) {
    if (!ended.unstarted.empty()) {
        return "cannot start the writer: " + ended.unstarted;
    }
    const model_write::WriterWord word =
        ended.spoke ? model_write::heard(ended.message) : model_write::WriterWord();
    const int waitError = ended.waitError;
    const int status = ended.status;
    if (waitError == 0 && WIFSIGNALED(status)) {
        return std::string("the writer crashed (") + strsignal(WTERMSIG(status)) + ")";
    }
    if (word.kind == model_write::WriterWord::Failed) {
        return word.why.empty() ? "the writer failed" : word.why;
    }
    if (waitError == 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        return "the writer failed";
    }
    if (word.kind == model_write::WriterWord::Finished) {
        finished = word.files;
        return "";
    }
    if (waitError != 0) {
        return std::string("the writer ended without saying it had finished, and could not be "
                           "waited for (") +
               std::strerror(waitError) + ")";
    }
    return "the writer ended without saying it had finished";
}

} // namespace

bool Model::save(const std::string &path, std::string &error) const {
    error = save(path, nullptr).reason();
    return error.empty();
}

bool Model::save(const std::string &path, std::string &error,
                 std::vector<std::string> &repaired) const {
    error = save(path, &repaired).reason();
    return error.empty();
}

scenepick::Problem Model::save(const std::string &path, std::vector<std::string> *repaired) const {
    std::vector<std::string> unheard;
    std::vector<std::string> &mended = repaired != nullptr ? *repaired : unheard;
    mended.clear();
    FileReplacer replacer(path);
    std::string error = replacer.problem().reason();
    Assimp::Exporter exporter;
    const std::string format = error.empty() ? formatFor(exporter, fs::path(path), error) : "";
    if (!error.empty()) {
        return scenepick::Problem(error);
    }
    std::unique_ptr<aiScene> posed;
    model_write::StandIns standIns;
    try {
        std::vector<aiNode *> copied;
        posed = posedCopy(*this, isGltf(format), mended, copied);
        save_steps::mend(*posed, format, fs::path(sourceFile()).parent_path(), mended);
        if (isGltf(format)) {
            standIns = save_steps::standIn(*posed, copied, replacer.name());
        }
    } catch (const std::exception &e) { // out of memory
        return scenepick::Problem(model_write::writerFailed(e.what()));
    }
    std::string input = model_helper::framed(model_write::encoded(standIns));
    if (const Problem p = model_read::handOver(*posed, input)) {
        return scenepick::Problem(model_write::writerFailed(p.reason()));
    }
    posed.reset();
    model_helper::Job job;
    job.arguments = {"write", format, replacer.pathFor(replacer.name()), replacer.pathFor("")};
    job.input = std::move(input);
    FileReplacer::Manifest finished;
    error = verdict(model_helper::run(job), finished);
    if (!error.empty()) {
        return scenepick::Problem(error);
    }
    return replacer.commit(finished);
}

} // namespace scenepick
