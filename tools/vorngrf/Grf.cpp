#include "Grf.h"
#include "GrfFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace vorngrf {

namespace {

const char kSignature[16] = {'M', 'a', 's', 't', 'e', 'r', ' ', 'o', 'f', ' ', 'M', 'a', 'g', 'i', 'c', '\0'};
constexpr size_t kCopyBuffer = 4 << 20;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;
// zlib cannot expand data by more than about 1032:1; a size beyond that (plus a little for tiny
// streams) is a lie, refused before anything of that size is allocated or written.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;
// Each table entry holds at least its name's terminating zero and 17 bytes of fields.
constexpr uint64_t kMinEntryBytes = 18;

bool inflatesTo(uint64_t compressed, uint64_t real) { return real <= compressed * kMaxInflateRatio + kInflateSlack; }

uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        throw GrfError("zlib compression failed");
    out.resize(size);
    return out;
}

std::string inflate(const std::string& data, size_t expected, const std::string& what) {
    std::string out(expected, '\0');
    uLongf size = static_cast<uLongf>(expected);
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                              static_cast<uLong>(data.size()));
    if (rc != Z_OK || size != expected) throw GrfError(what + " does not decompress");
    return out;
}

Archive readFrom(const Fd& fd) {
    Archive a;
    a.fileSize = fd.size();
    const std::string where = "\"" + shown(fd.path()) + "\"";
    if (a.fileSize < kHeaderSize) throw GrfError(where + " is not a GRF archive");
    unsigned char h[kHeaderSize];
    fd.readAt(h, sizeof(h), 0);
    if (std::memcmp(h, kSignature, sizeof(kSignature)) != 0) throw GrfError(where + " is not a GRF archive");
    a.header.keyed = h[16] == 1;
    a.header.tableOffset = get32(h + 30);
    a.header.seed = get32(h + 34);
    a.header.rawCount = get32(h + 38);
    a.header.version = get32(h + 42);
    if (a.header.version != kVersion) {
        char v[16];
        std::snprintf(v, sizeof(v), "0x%X", a.header.version);
        throw GrfError(where + " is a GRF archive of version " + v + "; only version 0x200 is supported");
    }
    const uint64_t tablePos = kHeaderSize + static_cast<uint64_t>(a.header.tableOffset);
    if (tablePos + 8 > a.fileSize) throw GrfError(where + ": the file table lies outside the file");
    unsigned char lens[8];
    fd.readAt(lens, 8, tablePos);
    const uint32_t compressed = get32(lens), uncompressed = get32(lens + 4);
    if (tablePos + 8 + compressed > a.fileSize) throw GrfError(where + ": the file table lies outside the file");
    a.tableEnd = tablePos + 8 + compressed;
    if (!inflatesTo(compressed, uncompressed))
        throw GrfError(where + ": the file table announces " + std::to_string(uncompressed) + " bytes, more than its " +
                       std::to_string(compressed) + " compressed bytes can hold");
    const int64_t count = static_cast<int64_t>(a.header.rawCount) - a.header.seed - 7;
    if (count < 0) throw GrfError(where + ": the header announces a negative number of entries");
    if (static_cast<uint64_t>(count) * kMinEntryBytes > uncompressed)
        throw GrfError(where + ": the header announces more entries than the file table holds");
    std::string packed(compressed, '\0');
    fd.readAt(packed.data(), packed.size(), tablePos + 8);
    const std::string table =
        uncompressed == 0 && count == 0 ? std::string() : inflate(packed, uncompressed, where + ": the file table");
    size_t p = 0;
    a.dataEnd = kHeaderSize;
    for (int64_t i = 0; i < count; ++i) {
        const size_t nul = table.find('\0', p);
        if (nul == std::string::npos || nul + 1 + 17 > table.size())
            throw GrfError(where + ": the file table is damaged");
        Entry e;
        e.name = table.substr(p, nul - p);
        const auto* q = reinterpret_cast<const unsigned char*>(table.data() + nul + 1);
        e.compressedSize = get32(q);
        e.alignedSize = get32(q + 4);
        e.realSize = get32(q + 8);
        e.flags = q[12];
        e.offset = get32(q + 13);
        p = nul + 1 + 17;
        if (e.flags & IsFile) {
            const uint64_t end = kHeaderSize + static_cast<uint64_t>(e.offset) + e.compressedSize;
            if (end > a.fileSize) throw GrfError(where + ": entry \"" + e.name + "\" points outside the file");
            // The aligned space is the block rounded up: it may reach past the end of the file by
            // the rounding at most, so a merge never writes more padding than that.
            const uint64_t alignedEnd = kHeaderSize + static_cast<uint64_t>(e.offset) + e.alignedSize;
            if (e.alignedSize < e.compressedSize || alignedEnd > a.fileSize + 7)
                throw GrfError(where + ": entry \"" + e.name +
                               "\" declares an aligned size that does not fit the file");
            if (!inflatesTo(e.compressedSize, e.realSize))
                throw GrfError(where + ": entry \"" + e.name + "\" declares a real size its block cannot hold");
            a.dataEnd =
                std::max(a.dataEnd,
                         std::min<uint64_t>(a.fileSize, kHeaderSize + static_cast<uint64_t>(e.offset) + e.alignedSize));
            a.dataEnd = std::max(a.dataEnd, end);
        }
        a.entries.push_back(std::move(e));
    }
    if (p != table.size()) throw GrfError(where + ": the file table is damaged");
    return a;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Renames the finished `tmp` over `path`; `tmp` goes when that fails.
void installOver(const fs::path& tmp, const fs::path& path) {
    try {
        replaceFile(tmp, path);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

// Writes `entries` (whose blocks are read from `source`) as a complete new archive in a
// temporary file beside `path`, flushed, and returns that file.
fs::path writeArchiveBeside(const fs::path& path, const Fd& source, const std::vector<Entry>& entries, bool keyed,
                            const std::function<void(uint64_t)>& advance) {
    const fs::path tmp = createFileBeside(path, "");
    try {
        Fd out(tmp, Fd::Mode::Rewrite);
        std::vector<char> buffer(kCopyBuffer);
        uint64_t pos = kHeaderSize;
        std::vector<Entry> written = entries;
        for (auto& e : written) {
            if (!(e.flags & IsFile)) continue;
            const uint64_t size = std::min<uint64_t>(e.alignedSize, source.size() - (kHeaderSize + uint64_t{e.offset}));
            copyRange(source, kHeaderSize + uint64_t{e.offset}, out, pos, size, buffer, advance);
            if (pos - kHeaderSize > kMaxOffset) throw GrfError("The archive would exceed the 4 GiB of version 0x200");
            e.offset = static_cast<uint32_t>(pos - kHeaderSize);
            pos += size;
            if (size < e.alignedSize) {  // keep the aligned space the entry declares
                const std::string pad(e.alignedSize - size, '\0');
                out.writeAt(pad.data(), pad.size(), pos);
                pos += pad.size();
            }
        }
        const std::string record = tableRecord(written);
        out.writeAt(record.data(), record.size(), pos);
        if (pos - kHeaderSize > kMaxOffset) throw GrfError("The archive would exceed the 4 GiB of version 0x200");
        Header h;
        h.keyed = keyed;
        h.tableOffset = static_cast<uint32_t>(pos - kHeaderSize);
        h.rawCount = static_cast<uint32_t>(written.size()) + 7;
        const std::string header = encodeHeader(h);
        out.writeAt(header.data(), header.size(), 0);
        out.sync();
        return tmp;
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

// Writes a complete new archive at `path` through a temporary file renamed over it. `source`
// must not be `path` itself (Windows cannot rename over an open file).
void writeWholeArchive(const fs::path& path, const Fd& source, const std::vector<Entry>& entries, bool keyed,
                       const std::function<void(uint64_t)>& advance) {
    installOver(writeArchiveBeside(path, source, entries, keyed, advance), path);
}

bool anyEncrypted(const std::vector<Entry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry& e) { return (e.flags & (EncryptedWhole | EncryptedHeader)) != 0; });
}

}  // namespace

std::string nameKey(const std::string& name) {
    std::string key = name;
    for (auto& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return key;
}

std::string encodeTable(const std::vector<Entry>& entries) {
    std::string out;
    size_t bytes = 0;
    for (const auto& e : entries) bytes += e.name.size() + 18;
    out.reserve(bytes);
    for (const auto& e : entries) {
        out += e.name;
        out += '\0';
        put32(out, e.compressedSize);
        put32(out, e.alignedSize);
        put32(out, e.realSize);
        out += static_cast<char>(e.flags);
        put32(out, e.offset);
    }
    return out;
}

std::string tableRecord(const std::vector<Entry>& entries) {
    const std::string table = encodeTable(entries);
    // Every merge writes the whole table again: the fastest level keeps that at the speed of the
    // bytes (a table of 100,000 entries deflates several times faster, a little larger).
    const std::string packed = deflate(table, Z_BEST_SPEED);
    std::string record;
    put32(record, static_cast<uint32_t>(packed.size()));
    put32(record, static_cast<uint32_t>(table.size()));
    record += packed;
    return record;
}

std::string encodeHeader(const Header& h) {
    std::string out(kSignature, sizeof(kSignature));
    for (int i = 0; i < 14; ++i) out += static_cast<char>(h.keyed ? i + 1 : 0);
    put32(out, h.tableOffset);
    put32(out, h.seed);
    put32(out, h.rawCount);
    put32(out, h.version);
    return out;
}

std::string storeBlock(const std::string& content, Entry& entry) {
    std::string block = deflate(content);
    entry.compressedSize = static_cast<uint32_t>(block.size());
    entry.realSize = static_cast<uint32_t>(content.size());
    block.resize((block.size() + 7) / 8 * 8, '\0');
    entry.alignedSize = static_cast<uint32_t>(block.size());
    entry.flags = IsFile;
    return block;
}

Archive readArchive(const fs::path& path) {
    Fd fd(path, Fd::Mode::Read);
    return readFrom(fd);
}

std::string loadContent(const fs::path& archive, const Entry& entry) {
    if (entry.flags & (EncryptedWhole | EncryptedHeader)) throw GrfError("\"" + entry.name + "\" is encrypted");
    Fd fd(archive, Fd::Mode::Read);
    std::string block(entry.compressedSize, '\0');
    fd.readAt(block.data(), block.size(), kHeaderSize + uint64_t{entry.offset});
    return inflate(block, entry.realSize, "\"" + entry.name + "\"");
}

namespace {
bool appendMerged(const Fd& out, const Fd& in, Archive& current, const Archive& patch, uint64_t end,
                  const MergeOptions& options, const std::function<void(uint64_t)>& advance, bool& headerWritten);
}  // namespace

void merge(const fs::path& main, const fs::path& update, const MergeOptions& options) {
    auto report = [&](int percent) {
        if (options.progress) options.progress->store(percent);
    };
    report(0);
    if (sameFile(main, update) || fs::absolute(main).lexically_normal() == fs::absolute(update).lexically_normal())
        throw GrfError("The update \"" + shown(update) + "\" is the main archive itself");
    Fd in(update, Fd::Mode::Read);
    const Archive patch = readFrom(in);

    uint64_t patchBytes = 0;
    for (const auto& e : patch.entries)
        if (e.flags & IsFile) patchBytes += e.alignedSize;
    uint64_t done = 0;
    const uint64_t total = patchBytes + 1;  // the table counts as the last share
    auto advance = [&](uint64_t n) {
        done += n;
        report(static_cast<int>(std::min<uint64_t>(99, done * 100 / total)));
    };

    if (!awaitReplaced(main)) {
        // The first install of an archive: the whole update becomes the main archive.
        if (options.stopBeforeHeader) return;
        writeWholeArchive(main, in, patch.entries, patch.header.keyed || anyEncrypted(patch.entries), advance);
        report(100);
        return;
    }

    // One merge at a time, also across processes (a merge a killed launcher left running, a
    // repack): the archive that is merged into is the one the name holds once the lock is ours.
    std::unique_ptr<Fd> opened;
    for (int attempt = 0;; ++attempt) {
        try {
            opened = std::make_unique<Fd>(main, Fd::Mode::Update);
        } catch (const GrfError&) {
            // A repack may be giving the name its new file this instant (see awaitReplaced).
            if (attempt < 10 && awaitReplaced(main)) continue;
            throw;
        }
        opened->lockForMerge();
        if (opened->isStill(main) || attempt == 10) break;
    }
    const Fd& out = *opened;
    Archive current = readFrom(out);  // its entries move into the merged table
    std::string oldHeader(kHeaderSize, '\0');
    out.readAt(oldHeader.data(), oldHeader.size(), 0);
    // New data goes after the current table and after every block an entry points to, so nothing
    // the current header reaches is ever overwritten.
    const uint64_t end = std::max(current.tableEnd, current.dataEnd);
    // Bytes past that end are what an earlier merge appended before it was stopped: cut back, so
    // the archive is again exactly what its header describes.
    if (current.fileSize > end) {
        out.truncate(end);
        out.sync();
    }
    bool completed = false;
    bool headerWritten = false;
    try {
        completed = appendMerged(out, in, current, patch, end, options, advance, headerWritten);
    } catch (...) {
        // A merge that did not complete leaves the archive as it was: a new header that was
        // written goes back to the old one before anything is cut, and nothing the header on
        // disk describes is ever cut (were the old header's write to fail too, the merged
        // archive stays whole).
        try {
            if (headerWritten) {
                out.writeAt(oldHeader.data(), oldHeader.size(), 0);
                out.sync();
            }
            const Archive now = readFrom(out);
            if (std::max(now.tableEnd, now.dataEnd) <= end) {
                out.truncate(end);
                out.sync();
            }
        } catch (...) {
        }
        throw;
    }
    if (completed) report(100);
}

namespace {

// Appends the patch's blocks and the merged table after `end`, then points the header at them;
// false when told to stop before the header. `headerWritten` turns true once the new header went
// to the file. The entries of `current` move into the merged table.
bool appendMerged(const Fd& out, const Fd& in, Archive& current, const Archive& patch, uint64_t end,
                  const MergeOptions& options, const std::function<void(uint64_t)>& advance, bool& headerWritten) {
    uint64_t pos = end;

    // The patch's entries, a later one of the same name (ASCII case ignored, "/" = "\\") in the
    // place of an earlier one; their blocks go after `end` in the patch's order.
    std::vector<Entry> fromPatch;
    std::unordered_map<std::string, size_t> patchIndex;
    std::vector<char> buffer(kCopyBuffer);
    for (const auto& e : patch.entries) {
        Entry copy = e;
        if (e.flags & IsFile) {
            const uint64_t src = kHeaderSize + uint64_t{e.offset};
            const uint64_t size = std::min<uint64_t>(e.alignedSize, patch.fileSize - src);
            if (pos - kHeaderSize + size > kMaxOffset)
                throw GrfError("The merged archive would exceed the 4 GiB of version 0x200");
            copyRange(in, src, out, pos, size, buffer, advance);
            copy.offset = static_cast<uint32_t>(pos - kHeaderSize);
            pos += size;
            if (size < e.alignedSize) {
                const std::string pad(e.alignedSize - size, '\0');
                out.writeAt(pad.data(), pad.size(), pos);
                pos += pad.size();
            }
        }
        const auto [it, added] = patchIndex.try_emplace(nameKey(e.name), fromPatch.size());
        if (added)
            fromPatch.push_back(copy);
        else
            fromPatch[it->second] = copy;
    }

    // Each replaces the archive's (last) entry of its name in place; the others follow in order.
    // The archive's names are looked at only where their length is one of the patch's, so a
    // small patch into a large archive costs one pass over its table, not a map of every name.
    std::vector<Entry> merged = std::move(current.entries);
    std::unordered_set<size_t> lengths;
    for (const auto& [key, at] : patchIndex) lengths.insert(key.size());
    std::vector<size_t> replaces(fromPatch.size(), SIZE_MAX);
    for (size_t i = 0; i < merged.size(); ++i) {
        if (!lengths.count(merged[i].name.size())) continue;
        if (const auto it = patchIndex.find(nameKey(merged[i].name)); it != patchIndex.end()) replaces[it->second] = i;
    }
    for (size_t k = 0; k < fromPatch.size(); ++k) {
        if (replaces[k] != SIZE_MAX)
            merged[replaces[k]] = fromPatch[k];
        else
            merged.push_back(fromPatch[k]);
    }

    const std::string record = tableRecord(merged);
    if (pos - kHeaderSize > kMaxOffset) throw GrfError("The merged archive would exceed the 4 GiB of version 0x200");
    out.writeAt(record.data(), record.size(), pos);
    out.sync();  // blocks and table are on disk before the header points to them
    if (options.checkpoint) options.checkpoint(MergeStep::BlocksDurable);
    if (options.stopBeforeHeader) return false;

    Header h = current.header;
    h.keyed = current.header.keyed || patch.header.keyed || anyEncrypted(patch.entries);
    h.tableOffset = static_cast<uint32_t>(pos - kHeaderSize);
    h.rawCount = static_cast<uint32_t>(merged.size()) + h.seed + 7;
    const std::string header = encodeHeader(h);
    headerWritten = true;
    out.writeAt(header.data(), header.size(), 0);
    if (options.checkpoint) options.checkpoint(MergeStep::HeaderWritten);
    out.sync();
    return true;
}

}  // namespace

void repack(const fs::path& archive, std::atomic<int>* progress) {
    awaitReplaced(archive);
    auto in = std::make_unique<Fd>(archive, Fd::Mode::Read);
    // No merge writes into the archive while it is copied and replaced: merges wait for the lock,
    // then find the new file under the name.
    in->lockForMerge();
    const Archive a = readFrom(*in);
    uint64_t total = 1, done = 0;
    for (const auto& e : a.entries)
        if (e.flags & IsFile) total += e.alignedSize;
    const fs::path tmp = writeArchiveBeside(archive, *in, a.entries, a.header.keyed, [&](uint64_t n) {
        done += n;
        if (progress) progress->store(static_cast<int>(std::min<uint64_t>(99, done * 100 / total)));
    });
    try {
        replaceFile(tmp, archive);  // the lock held on the old file to the end
    } catch (const GrfError&) {
        // A system that cannot rename over an open file: closed first, then replaced.
        in.reset();
        installOver(tmp, archive);
    }
    if (progress) progress->store(100);
}

SpaceUse spaceUse(const Archive& archive) {
    SpaceUse use;
    for (const auto& e : archive.entries)
        if (e.flags & IsFile) use.live += e.alignedSize;
    // Everything between the header and the table is blocks, live or left by merges (with the
    // tables they replaced); blocks may also lie past the table.
    const uint64_t blocks = archive.dataEnd > kHeaderSize ? archive.dataEnd - kHeaderSize : 0;
    const uint64_t used = std::max<uint64_t>(archive.header.tableOffset, blocks);
    use.unreachable = used > use.live ? used - use.live : 0;
    return use;
}

void pack(const fs::path& folder, const fs::path& archive, unsigned codePage) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        files.emplace_back(archiveName(fs::relative(it->path(), folder), codePage), it->path());
    }
    std::sort(files.begin(), files.end());
    // Stage the blocks in a scratch archive-shaped file, then write the archive through the same
    // path as every other whole rewrite.
    const fs::path scratch = createFileBeside(archive, ".blocks");
    try {
        std::vector<Entry> entries;
        {
            Fd out(scratch, Fd::Mode::Rewrite);
            uint64_t pos = kHeaderSize;
            for (const auto& [name, path] : files) {
                Fd src(path, Fd::Mode::Read);
                std::string content(src.size(), '\0');
                if (!content.empty()) src.readAt(content.data(), content.size(), 0);
                Entry e;
                e.name = name;
                const std::string block = storeBlock(content, e);
                if (pos - kHeaderSize + block.size() > kMaxOffset)
                    throw GrfError("The archive would exceed the 4 GiB of version 0x200");
                e.offset = static_cast<uint32_t>(pos - kHeaderSize);
                out.writeAt(block.data(), block.size(), pos);
                pos += block.size();
                entries.push_back(e);
            }
        }
        Fd blocks(scratch, Fd::Mode::Read);
        writeWholeArchive(archive, blocks, entries, false, [](uint64_t) {});
    } catch (...) {
        std::error_code ec;
        fs::remove(scratch, ec);
        throw;
    }
    std::error_code ec;
    fs::remove(scratch, ec);
}

std::vector<std::string> extractAll(const fs::path& archive, const fs::path& folder, unsigned codePage) {
    const Archive a = readArchive(archive);
    std::vector<std::string> skipped;
    for (const auto& e : a.entries) {
        if (!(e.flags & IsFile)) continue;
        const auto decoded = pathOfArchiveName(e.name, codePage);
        const fs::path relative = decoded ? decoded->lexically_normal() : fs::path();
        const bool escapes = !decoded || e.name.empty() || relative.is_absolute() || relative.has_root_name() ||
                             relative.empty() ||
                             std::any_of(relative.begin(), relative.end(), [](const fs::path& p) { return p == ".."; });
        if (escapes || (e.flags & (EncryptedWhole | EncryptedHeader))) {
            skipped.push_back(e.name);
            continue;
        }
        const std::string content = loadContent(archive, e);
        const fs::path target = folder / relative;
        fs::create_directories(target.parent_path());
        std::error_code ec;
        if (fs::is_symlink(target, ec)) fs::remove(target, ec);  // never write through a link
        Fd out(target, Fd::Mode::Create);
        out.writeAt(content.data(), content.size(), 0);
    }
    return skipped;
}

}  // namespace vorngrf
