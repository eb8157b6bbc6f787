#include "update/VornArchive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "common/Error.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StagedSwap.h"
#include "store/OwnFiles.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPieceBytes = 4096;           // the content copy buffer
constexpr size_t kInputBytes = 64 * 1024;      // compressed input read ahead
constexpr size_t kInflatedBytes = 256 * 1024;  // inflated ahead, handed out in pieces
constexpr size_t kOutputFileBuffer = 256 * 1024;
constexpr int32_t kMaxNameBytes = 32 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads the decompressed bytes of one zlib stream from a file.
class InflateReader {
public:
    explicit InflateReader(std::FILE* in) : m_in(in), m_input(kInputBytes), m_output(kInflatedBytes) {
        if (inflateInit(&m_zs) != Z_OK) throw Error("zlib initialisation failed");
    }
    ~InflateReader() { inflateEnd(&m_zs); }

    // Fills up to `size` bytes; returns how many (0 at the end of the stream). Raises on damage.
    size_t read(char* dst, size_t size) {
        if (size == 0) return 0;
        if (m_outAt == m_outEnd) {
            if (m_ended) return 0;
            refill();
        }
        const size_t n = std::min(size, m_outEnd - m_outAt);
        std::memcpy(dst, m_output.data() + m_outAt, n);
        m_outAt += n;
        return n;
    }

private:
    // Inflates the next stretch of the stream into the output buffer: zlib keeps its window of
    // the last 32 KiB by copying what each call produced, so calls of a few KiB would copy every
    // byte once more.
    void refill() {
        m_outAt = 0;
        m_zs.next_out = reinterpret_cast<Bytef*>(m_output.data());
        m_zs.avail_out = static_cast<uInt>(m_output.size());
        while (m_zs.avail_out > 0 && !m_ended) {
            if (m_zs.avail_in == 0) {
                const size_t n = std::fread(m_input.data(), 1, m_input.size(), m_in);
                if (n == 0) {
                    if (std::ferror(m_in)) throw IoError("Cannot read the archive");
                    throw Error("The archive ends inside its compressed data");
                }
                m_zs.next_in = reinterpret_cast<Bytef*>(m_input.data());
                m_zs.avail_in = static_cast<uInt>(n);
            }
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                m_ended = true;
            else if (rc != Z_OK)
                throw Error("The archive's compressed data is damaged");
        }
        m_outEnd = m_output.size() - m_zs.avail_out;
    }

public:
    // Reads exactly `size` bytes, or fewer only at the end of the stream.
    size_t readFull(char* dst, size_t size) {
        size_t done = 0;
        while (done < size) {
            const size_t n = read(dst + done, size - done);
            if (n == 0) break;
            done += n;
        }
        return done;
    }

private:
    std::FILE* m_in;
    z_stream m_zs{};
    std::vector<char> m_input;
    std::vector<char> m_output;  // inflated bytes not yet read: [m_outAt, m_outEnd)
    size_t m_outAt = 0, m_outEnd = 0;
    bool m_ended = false;
};

int64_t littleEndian(const unsigned char* b, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
    if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
}

// Unpacks every entry below `outputDir`; the names of the files written, relative to it, in the
// order of their first appearance. False on any failure.
bool extractInto(const fs::path& inputFile, const fs::path& outputDir, std::vector<fs::path>& written) {
    File in(platform::openStdioFile(inputFile, "rb"));
    if (!in) return false;
    InflateReader reader(in.get());
    std::array<char, kPieceBytes> piece;
    std::vector<char> fileBuffer(kOutputFileBuffer);
    std::set<fs::path> seen;
    for (;;) {
        unsigned char lenBytes[8];
        const size_t got = reader.readFull(reinterpret_cast<char*>(lenBytes), 4);
        if (got == 0) return true;  // the archive is complete
        if (got < 4) return false;
        const int64_t nameLen = littleEndian(lenBytes, 4);
        if (nameLen <= 0 || nameLen > kMaxNameBytes) return false;
        std::string rawName(static_cast<size_t>(nameLen), '\0');
        if (reader.readFull(rawName.data(), rawName.size()) != rawName.size()) return false;
        if (reader.readFull(reinterpret_cast<char*>(lenBytes), 8) != 8) return false;
        int64_t due = littleEndian(lenBytes, 8);
        if (due < 0) return false;

        const fs::path relative = platform::fromBackslashName(platform::fromCodePage(rawName)).lexically_normal();
        if (!platform::isContainedRelativePath(relative) || !relative.has_filename()) return false;
        const fs::path target = outputDir / relative;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return false;
        File out(platform::openStdioFile(target, "wb"));
        if (!out) return false;
        std::setvbuf(out.get(), fileBuffer.data(), _IOFBF, fileBuffer.size());
        while (due > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(kPieceBytes, due));
            const size_t n = reader.read(piece.data(), want);
            if (n == 0) return false;  // content ends before its declared length
            if (std::fwrite(piece.data(), 1, n, out.get()) != n) return false;
            due -= static_cast<int64_t>(n);
        }
        if (std::fclose(out.release()) != 0) return false;
        if (seen.insert(relative).second) written.push_back(relative);
    }
}

// Streams deflated data into a file.
class DeflateWriter {
public:
    explicit DeflateWriter(std::FILE* out) : m_out(out), m_output(kInputBytes) {
        if (deflateInit(&m_zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw Error("zlib initialisation failed");
    }
    ~DeflateWriter() { deflateEnd(&m_zs); }
    void write(const char* data, size_t size) { run(data, size, Z_NO_FLUSH); }
    void finish() { run(nullptr, 0, Z_FINISH); }

private:
    void run(const char* data, size_t size, int flush) {
        m_zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_zs.avail_in = static_cast<uInt>(size);
        int rc;
        do {
            m_zs.next_out = reinterpret_cast<Bytef*>(m_output.data());
            m_zs.avail_out = static_cast<uInt>(m_output.size());
            rc = deflate(&m_zs, flush);
            if (rc == Z_STREAM_ERROR) throw Error("zlib compression failed");
            const size_t n = m_output.size() - m_zs.avail_out;
            if (n && std::fwrite(m_output.data(), 1, n, m_out) != n) throw IoError("Cannot write the archive");
        } while (m_zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    std::FILE* m_out;
    z_stream m_zs{};
    std::vector<char> m_output;
};

void putLittleEndian(DeflateWriter& w, uint64_t v, int bytes) {
    char b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    w.write(b, static_cast<size_t>(bytes));
}

// True when anything but a folder lies below `folder`.
bool holdsAnyFile(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code e;
        if (!fs::is_directory(it->symlink_status(e))) return true;
    }
    return false;
}

}  // namespace

namespace {

// The folders of one extraction: the program's folder, where the archive unpacks first, and
// where the files it replaces wait until all have moved in.
struct ExtractFolders : platform::StagedSwap {
    bool ownStaging = false;
};

// Unpacks the whole archive into the unpacking folder, which starts without files (folders kept
// from an earlier archive stay, and one of them may stand where this archive has a file: then once
// more in an empty folder before the archive counts as damaged).
Status unpackBeside(const fs::path& archive, const ExtractFolders& at, std::vector<fs::path>& written) {
    std::error_code ec;
    const bool emptied = at.ownStaging || holdsAnyFile(at.unpacked);
    if (emptied) fs::remove_all(at.unpacked, ec);
    fs::remove_all(at.aside, ec);
    if (extractInto(archive, at.unpacked, written)) return {};
    if (!emptied) {
        written.clear();
        fs::remove_all(at.unpacked, ec);
        if (extractInto(archive, at.unpacked, written)) return {};
    }
    return refuse("the archive is damaged or cut short");
}

ExtractFolders foldersFor(const fs::path& folder, const fs::path& staging) {
    ExtractFolders at;
    at.root = folder;
    at.ownStaging = staging.empty();
    at.unpacked = at.ownStaging ? folder / ".vorn-unpack" : staging;
    at.aside = at.unpacked.parent_path() / (at.unpacked.filename().native() + fs::path(".old").native());
    return at;
}

// Unpacked into the program folder, an archive may not replace one of the launcher's own files
// (its program, its libraries, its updater, its records): the whole archive is refused.
Status refuseLauncherFiles(const fs::path& folder, const std::vector<fs::path>& written) {
    std::error_code ec;
    if (!fs::equivalent(folder, platform::programFolder(), ec)) return {};
    for (const fs::path& relative : written)
        if (store::isLauncherOwnPath(relative))
            return refuse("the entry \"" + platform::genericPathText(relative) +
                          "\" would replace one of the launcher's own files");
    return {};
}

}  // namespace

void VornArchive::recoverInterruptedSwap(const fs::path& folder, const fs::path& staging) {
    try {
        platform::putBackSetAside(foldersFor(folder, staging));
    } catch (...) {
    }
}

Result<std::vector<fs::path>> VornArchive::extract(const fs::path& archive, const fs::path& folder,
                                                   const fs::path& staging, NewFiles newFiles) {
    ExtractFolders at = foldersFor(folder, staging);
    at.flushNewFiles = newFiles == NewFiles::Flushed;
    if (at.ownStaging) recoverInterruptedSwap(folder, staging);
    std::vector<fs::path> written;
    // Our own unpacking folder goes afterwards; a caller's keeps its (empty) folders for the next
    // archive, and only the files this one left there go (after a swap that went through, none).
    struct Cleanup {
        const ExtractFolders& at;
        const std::vector<fs::path>& files;
        bool swapped = false;
        ~Cleanup() {
            std::error_code e;
            if (at.ownStaging) {
                fs::remove_all(at.unpacked, e);
            } else if (!swapped) {
                for (const auto& rel : files) fs::remove(at.unpacked / rel, e);
            }
            fs::remove_all(at.aside, e);
        }
    } cleanup{at, written};
    try {
        std::vector<fs::path> installed;
        Status step = unpackBeside(archive, at, written);
        if (step) step = refuseLauncherFiles(folder, written);
        if (step) step = platform::checkStagedTargets(at, written);
        if (step) step = platform::moveStagedIntoPlace(at, written, installed);
        if (!step) return refuse(step.reason());
        cleanup.swapped = true;
        return installed;
    } catch (const std::exception& e) {
        return refuse(e.what());
    } catch (...) {
        return refuse("unknown error");
    }
}

void VornArchive::pack(const fs::path& folder, const fs::path& archive) {
    std::vector<std::pair<std::string, fs::path>> files;  // archive name, path
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string name = platform::genericPathText(fs::relative(it->path(), folder));
        std::replace(name.begin(), name.end(), '/', '\\');
        // A name the code page cannot write would arrive as another name (with "?", which no
        // Windows file may carry): refused before anything is written.
        auto written = platform::toCodePageExactly(name);
        if (!written)
            throw Error("\"" + name + "\" has a letter that the code page " + platform::codePageName() +
                        " cannot write; rename the file");
        files.emplace_back(std::move(*written), it->path());
    }
    std::sort(files.begin(), files.end());
    File out(platform::openStdioFile(archive, "wb"));
    if (!out) throw IoError("Cannot create \"" + platform::pathText(archive) + "\"");
    DeflateWriter writer(out.get());
    std::vector<char> buffer(256 * 1024);
    for (const auto& [name, path] : files) {
        File in(platform::openStdioFile(path, "rb"));
        if (!in) throw IoError("Cannot read \"" + platform::pathText(path) + "\"");
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (ec) throw IoError("Cannot read \"" + platform::pathText(path) + "\"");
        putLittleEndian(writer, static_cast<uint32_t>(name.size()), 4);
        writer.write(name.data(), name.size());
        putLittleEndian(writer, size, 8);
        uint64_t left = size;
        while (left > 0) {
            const size_t n =
                std::fread(buffer.data(), 1, static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), in.get());
            if (n == 0) throw IoError("\"" + platform::pathText(path) + "\" changed while it was packed");
            writer.write(buffer.data(), n);
            left -= n;
        }
    }
    writer.finish();
    if (std::fclose(out.release()) != 0) throw IoError("Cannot write \"" + platform::pathText(archive) + "\"");
}

}  // namespace vorn::update
