#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/FilesInternal.h"
#include "platform/Paths.h"

namespace vorn::platform {

namespace {

// Joins bytes in pairs, so 41 00 in little-endian order gives U+0041, "A". An odd last byte is
// dropped.
std::string utf16Bytes(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    return utf16ToUtf8(units);
}

}  // namespace

std::string readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("Cannot open file \"" + pathText(path) + "\": " + std::strerror(errno));
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // An empty file skips the read and returns an empty string.
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
    }
    if (in.bad()) throw IoError("Cannot read file \"" + pathText(path) + "\"");
    return data;
}

void writeFileBytes(const fs::path& path, std::string_view bytes) {
    std::FILE* f = openStdioFile(path, "wb");
    if (!f) throw IoError("Cannot create file \"" + pathText(path) + "\": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) throw IoError("Cannot write file \"" + pathText(path) + "\"");
}

// The order matters: byte-order marks come first and are cut off, then strict UTF-8 is tried, and
// the code page is last because it is the fallback for bytes that fail the UTF-8 check.
std::string decodeText(std::string_view bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    if (startsWith(bytes, "\xFF\xFE")) return utf16Bytes(bytes.substr(2), false);
    if (startsWith(bytes, "\xFE\xFF")) return utf16Bytes(bytes.substr(2), true);
    if (isValidUtf8(bytes)) return std::string(bytes);
    return fromCodePage(bytes);
}

std::string readTextFile(const fs::path& path) { return decodeText(readFileBytes(path)); }

namespace detail {

namespace {
std::mutex g_observerMutex;
std::function<void(const fs::path&)> g_observer;
std::function<bool(const fs::path&)> g_failureInjection;
}  // namespace

void notifyFlushed(const fs::path& path) {
    std::function<void(const fs::path&)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        // Copied under the lock and called after it, so an observer may itself call
        // setDiskFlushObserver without deadlock.
        observer = g_observer;
    }
    if (observer) observer(path);
}

void checkInjectedFailure(const fs::path& path) {
    std::function<bool(const fs::path&)> fails;
    {
        std::lock_guard lock(g_observerMutex);
        fails = g_failureInjection;
    }
    if (fails && fails(path)) throw IoError("Cannot write file \"" + pathText(path) + "\": No space left on device");
}

fs::path temporaryNameFor(const fs::path& target) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mutex mutex;
    // Every call advances this one generator, hence the mutex around its use.
    static std::mt19937_64 random{std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::string tail(6, 'x');
    {
        std::lock_guard lock(mutex);
        // sizeof counts the closing zero byte; subtracting 1 leaves the 62 letters and digits.
        for (auto& c : tail) c = kChars[random() % (sizeof(kChars) - 1)];
    }
    // A bare name such as "a.txt" has no parent, so "." stands in and the result is like
    // "./.a.txt.Xy12Zq".
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // "/" binds tighter than "+=", so the tail is appended to the joined path without a separator.
    return dir / (fs::path(".") += target.filename()) += pathFromText("." + tail);
}

}  // namespace detail

void setWriteFailureInjection(std::function<bool(const fs::path&)> fails) {
    std::lock_guard lock(detail::g_observerMutex);
    detail::g_failureInjection = std::move(fails);
}

void setDiskFlushObserver(std::function<void(const fs::path&)> observer) {
    std::lock_guard lock(detail::g_observerMutex);
    detail::g_observer = std::move(observer);
}

TemporaryFile::~TemporaryFile() {
    if (m_committed) return;
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove(m_path, ec);
}

bool isTemporaryFileName(const std::string& name) {
    // "." + a name of at least one character + "." + the six characters mkstemp chose.
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return false;
    // The shortest match is ".a.Xy12Zq": nine characters, with the second dot seventh from the
    // end.
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void writeFilesTogether(const std::vector<std::pair<fs::path, std::string>>& files) {
    std::vector<std::unique_ptr<TemporaryFile>> written;
    for (const auto& [target, bytes] : files) {
        detail::checkInjectedFailure(target);
        auto file = std::make_unique<TemporaryFile>(target);
        std::FILE* out = openStdioFile(file->path(), "wb");
        const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        const bool closed = out && std::fclose(out) == 0;
        if (!ok || !closed) throw IoError("Cannot write file \"" + pathText(target) + "\": " + std::strerror(errno));
        written.push_back(std::move(file));
    }
    // Each replaced file is kept (a second name of it) until every new one is in place: a failure
    // part way puts back the files already replaced, so a list never stays beside a stale signature.
    struct Kept {
        fs::path target, aside;
        bool hadOld = false;
        bool committed = false;
    };
    std::vector<Kept> kept;
    auto cleanUp = [&](bool restore) {
        std::error_code ec;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if (restore && it->committed) {
                if (it->hadOld)
                    fs::rename(it->aside, it->target, ec);
                else
                    fs::remove(it->target, ec);
            } else if (it->hadOld) {
                fs::remove(it->aside, ec);
            }
        }
    };
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            Kept k{files[i].first, detail::temporaryNameFor(files[i].first)};
            std::error_code ec;
            if (fs::exists(fs::symlink_status(k.target, ec))) {
                fs::create_hard_link(k.target, k.aside, ec);
                if (ec) fs::copy_file(k.target, k.aside, fs::copy_options::overwrite_existing, ec);
                if (ec)
                    throw IoError("Cannot keep \"" + pathText(k.target) + "\" while it is replaced: " + ec.message());
                k.hadOld = true;
            }
            kept.push_back(k);
            written[i]->commit(k.target);
            kept.back().committed = true;
        }
    } catch (...) {
        cleanUp(true);
        throw;
    }
    cleanUp(false);
}

void flushFoldersUpTo(const std::vector<fs::path>& paths, const fs::path& root) {
    const fs::path top = root.lexically_normal();
    std::set<fs::path> folders;
    for (const auto& path : paths) {
        fs::path folder = path.lexically_normal().parent_path();
        // Only folders below (or at) the root; a path elsewhere flushes its own folder.
        while (!folder.empty() && folders.insert(folder).second && folder != top &&
               std::mismatch(top.begin(), top.end(), folder.begin(), folder.end()).first == top.end() &&
               folder.has_relative_path())
            folder = folder.parent_path();
    }
    for (const auto& folder : folders) flushFolder(folder);
}

void flushToDisk(const std::vector<fs::path>& files, const fs::path& root) {
    flushToDisk(files);
    flushFoldersUpTo(files, root);
}

// False for folders and also when the status cannot be read.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace vorn::platform
