// SPDX-License-Identifier: MIT
#include "ModelWrite.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <sys/stat.h>

namespace scenepick {

namespace model_write {

namespace {

std::string oneLine(std::string why) {
    std::replace_if(
        why.begin(), why.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return why;
}

// Exporters rarely check what a write returns, so the streams remember the
// first failure of a write, a flush or a close for the save to report.
struct WriteFailure {
    int error = 0; // errno of the first failure; 0 while every write went through.
    void note(int e) {
        if (error == 0) {
            error = e != 0 ? e : EIO;
        }
    }
};

class CheckedStream : public Assimp::IOStream {
public:
    CheckedStream(std::FILE *file, WriteFailure &failure) : file(file), failure(failure) {}
    ~CheckedStream() override {
        if (std::fclose(file) != 0) {
            failure.note(errno);
        }
    }
    CheckedStream(const CheckedStream &) = delete;
    CheckedStream &operator=(const CheckedStream &) = delete;

    size_t Read(void *buffer, size_t size, size_t count) override {
        return std::fread(buffer, size, count, file);
    }
    size_t Write(const void *buffer, size_t size, size_t count) override {
        const size_t written = std::fwrite(buffer, size, count, file);
        if (written != count) {
            failure.note(errno);
        }
        return written;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < aiOrigin_SET || origin > aiOrigin_END || offset > LONG_MAX) {
            return aiReturn_FAILURE;
        }
        return std::fseek(file, static_cast<long>(offset), kWhence[origin]) == 0 ? aiReturn_SUCCESS
                                                                                 : aiReturn_FAILURE;
    }
    size_t Tell() const override {
        const long at = std::ftell(file);
        return at < 0 ? 0 : static_cast<size_t>(at);
    }
    size_t FileSize() const override {
        struct stat st {};
        return fstat(fileno(file), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    void Flush() override {
        if (std::fflush(file) != 0) {
            failure.note(errno);
        }
    }

private:
    std::FILE *file;       // Owned; closed with the stream.
    WriteFailure &failure; // Owned by the save.
};

// The exporter's files: written through CheckedStream, read as usual.
class CheckedIOSystem : public Assimp::DefaultIOSystem {
public:
    explicit CheckedIOSystem(WriteFailure &failure) : failure(failure) {}

    Assimp::IOStream *Open(const char *path, const char *mode) override {
        if (std::strpbrk(mode, "wa+") == nullptr) {
            return DefaultIOSystem::Open(path, mode);
        }
        std::FILE *file = std::fopen(path, mode);
        if (file == nullptr) {
            failure.note(errno);
            return nullptr;
        }
        return new CheckedStream(file, failure);
    }

private:
    WriteFailure &failure;
};

// A JSON string literal holding text.
std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// ---- URIs: percent-encoded UTF-8 ----------------------------------------

void appendUtf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The bytes a JSON string literal's inside stands for; bytes that are not
// UTF-8 stay the bytes they are.
std::string jsonUnescaped(const std::string &inside) {
    std::string out;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != '\\' || i + 1 >= inside.size()) {
            out += inside[i];
            continue;
        }
        const char e = inside[++i];
        static constexpr char kFrom[] = "\"\\/bfnrt", kTo[] = "\"\\/\b\f\n\r\t";
        if (const char *at = std::strchr(kFrom, e); at != nullptr && e != '\0') {
            out += kTo[at - kFrom];
            continue;
        }
        unsigned long cp = 0;
        if (e != 'u' || i + 4 >= inside.size() ||
            std::sscanf(inside.substr(i + 1, 4).c_str(), "%4lx", &cp) != 1) {
            out += e;
            continue;
        }
        i += 4;
        unsigned long low = 0;
        if (cp >= 0xD800 && cp < 0xDC00 && inside.compare(i + 1, 2, "\\u") == 0 &&
            std::sscanf(inside.substr(i + 3, 4).c_str(), "%4lx", &low) == 1 && low >= 0xDC00 &&
            low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// A file's name as a URI reference: every byte but the unreserved
// characters and the path's '/' percent-encoded, so the reference is ASCII,
// and any name, UTF-8 or not, is written as the bytes on disk. A "data:"
// URI is one already.
std::string uriOf(const std::string &name) {
    if (name.compare(0, 5, "data:") == 0) {
        return name;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

// The written JSON text with each stand-in traded back for its name, as
// JSON, and each "uri" made a percent-encoded URI. Walks the text string
// literal by string literal, so that only whole values are read: a key is
// a string followed by ':', and the value that follows it is the key's.
std::string restoreNames(const std::string &text, const StandIns &s) {
    std::unordered_map<std::string, std::string> names(s.names.begin(), s.names.end());
    std::string out;
    out.reserve(text.size());
    std::string key; // The key whose value comes next; "" when none.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '"') {
            if (text[i] != ':' && std::isspace(static_cast<unsigned char>(text[i])) == 0) {
                key.clear();
            }
            out += text[i++];
            continue;
        }
        std::size_t close = i + 1;
        while (close < text.size() && text[close] != '"') {
            close += text[close] == '\\' ? 2 : 1;
        }
        if (close >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        const std::string inside = text.substr(i + 1, close - i - 1);
        const std::size_t next = text.find_first_not_of(" \t\r\n", close + 1);
        const bool isKey = next != std::string::npos && text[next] == ':';
        const auto found = isKey ? names.end() : names.find(inside);
        if (!isKey && key == "uri") {
            out += '"' + uriOf(jsonUnescaped(inside)) + '"';
        } else if (found != names.end()) {
            out += jsonString(asUtf8(found->second));
        } else {
            out.append(text, i, close + 1 - i); // a key, or a value kept as it is
        }
        key = isKey ? jsonUnescaped(inside) : "";
        i = close + 1;
    }
    return out;
}

std::uint32_t le32(const std::string &b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    }
    return v;
}

void putLe32(std::string &b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) {
        b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

// The written file's JSON with the file's names back and its URIs encoded:
// all of a .gltf, the first chunk of a .glb (padded with spaces to four
// bytes, its lengths set again). "" or why it could not be done.
std::string putNamesBack(const std::string &path, bool binary, const StandIns &s) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) {
            return std::strerror(errno);
        }
    }
    std::string out;
    if (!binary) {
        out = restoreNames(bytes, s);
    } else {
        if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0 ||
            bytes.compare(16, 4, "JSON") != 0 || 20 + std::size_t{le32(bytes, 12)} > bytes.size()) {
            return "the writer wrote no GLB file";
        }
        const std::size_t length = le32(bytes, 12);
        std::string json = restoreNames(bytes.substr(20, length), s);
        while (json.size() % 4 != 0) {
            json += ' ';
        }
        out = bytes.substr(0, 20) + json + bytes.substr(20 + length);
        putLe32(out, 8, static_cast<std::uint32_t>(out.size()));
        putLe32(out, 12, static_cast<std::uint32_t>(json.size()));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    return file.good() ? "" : std::strerror(errno != 0 ? errno : EIO);
}

// The fields of a message after its kind, each ended by '\0'; false when
// the last one was cut short.
bool fieldsOf(const std::string &m, std::vector<std::string> &fields) {
    for (std::size_t at = 1; at < m.size();) {
        const std::size_t end = m.find('\0', at);
        if (end == std::string::npos) {
            return false;
        }
        fields.push_back(m.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

bool isCount(const std::string &digits) {
    return !digits.empty() && digits.size() <= 19 &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

bool isBinaryGltf(const std::string &format) {
    return format == "glb2" || format == "glb";
}

} // namespace

std::string writerFailed(const std::string &why) {
    return why.empty() ? "the writer failed" : "the writer failed: " + oneLine(why);
}

std::string asUtf8(const std::string &text) {
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        bool valid = length > 0 && i + length <= n && !(length == 2 && c < 0xC2);
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
        }
        if (valid && length == 3) {
            const unsigned cp =
                ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (valid && length == 4) {
            const unsigned cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12);
            valid = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string encoded(const StandIns &s) {
    std::string out = s.prefix;
    out += '\0';
    for (const auto &[standIn, name] : s.names) {
        out += standIn;
        out += '\0';
        out += name;
        out += '\0';
    }
    return out;
}

bool decoded(const std::string &text, StandIns &s) {
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos) {
            return false;
        }
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.empty() || fields.size() % 2 != 1) {
        return false;
    }
    s.prefix = fields[0];
    s.names.clear();
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        s.names.emplace_back(fields[i], fields[i + 1]);
    }
    return true;
}

std::string writeScene(const aiScene &scene, const std::string &format, const std::string &path,
                       const StandIns &standIns) {
    Assimp::Exporter exporter;
    WriteFailure failure; // Outlives the exporter's use of the streams' handler.
    exporter.SetIOHandler(new CheckedIOSystem(failure));
    const bool exported = exporter.Export(&scene, format, path) == aiReturn_SUCCESS;
    exporter.SetIOHandler(nullptr);
    // The system's reason says more than the exporter's, which only knows
    // that a write came up short.
    if (failure.error != 0) {
        return std::string("cannot be written: ") + std::strerror(failure.error);
    }
    if (!exported) {
        return writerFailed(exporter.GetErrorString());
    }
    if (!standIns.names.empty()) {
        const std::string why = putNamesBack(path, isBinaryGltf(format), standIns);
        if (!why.empty()) {
            return "cannot be written: " + why;
        }
    }
    return "";
}

std::string finishedMessage(const FileReplacer::Manifest &files) {
    std::string m = "D";
    for (const FileReplacer::Written &w : files) {
        m += std::to_string(w.size);
        m += '\0';
        m += w.name;
        m += '\0';
    }
    return m + '\0';
}

std::string failedMessage(const std::string &why) {
    return "F" + why.substr(0, why.find('\0')) + '\0';
}

WriterWord heard(const std::string &m) {
    WriterWord word;
    std::vector<std::string> f;
    if (m.empty() || !fieldsOf(m, f)) {
        return word;
    }
    if (m[0] == 'F' && f.size() == 1) {
        word.kind = WriterWord::Failed;
        word.why = f[0];
    } else if (m[0] == 'D' && f.size() % 2 == 1 && f.back().empty()) {
        for (std::size_t i = 0; i + 1 < f.size(); i += 2) {
            if (!isCount(f[i]) || f[i + 1].empty()) {
                return WriterWord();
            }
            word.files.push_back({f[i + 1], std::stoull(f[i])});
        }
        word.kind = WriterWord::Finished;
    }
    return word;
}

} // namespace model_write

} // namespace scenepick
