#include "Grf.h"
#include "GrfFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorngrf {

namespace {

// Fifteen letters and the terminating zero; readFrom compares all 16 bytes.
const char kSignature[16] = {'M', 'a', 's', 't', 'e', 'r', ' ', 'o', 'f', ' ', 'M', 'a', 'g', 'i', 'c', '\0'};
constexpr size_t kCopyBuffer = 4 << 20;
// Offsets are stored in 32 bits and count from the end of the header, so this is the highest one
// an entry or the header can hold.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;
// zlib cannot expand data by more than about 1032:1; a size beyond that (plus a little for tiny
// streams) is a lie, refused before anything of that size is allocated or written.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;
// Each table entry holds at least its name's terminating zero and 17 bytes of fields.
constexpr uint64_t kMinEntryBytes = 18;

// For 100 compressed bytes the limit is 100 * 1032 + 1024 = 104224. The arithmetic is in 64 bits,
// so even the largest 32-bit size does not overflow.
bool inflatesTo(uint64_t compressed, uint64_t real) { return real <= compressed * kMaxInflateRatio + kInflateSlack; }

// Lowest byte first: 00 02 00 00 gives 0x200. Building the number from single bytes makes it
// independent of the machine's byte order and of alignment. put32 is its inverse.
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

// The result must have exactly the expected length; a shorter or longer stream is an error. The
// whole buffer is allocated up front, so callers must have tested the size with inflatesTo first,
// as readFrom does for the table and for each file entry.
std::string inflate(const std::string& data, size_t expected, const std::string& what) {
    std::string out(expected, '\0');
    uLongf size = static_cast<uLongf>(expected);
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                              static_cast<uLong>(data.size()));
    if (rc != Z_OK || size != expected) throw GrfError(what + " does not decompress");
    return out;
}

// An entry as the table stores it.
void appendTableEntry(std::string& table, const Entry& e) {
    table += e.name;
    table += '\0';
    put32(table, e.compressedSize);
    put32(table, e.alignedSize);
    put32(table, e.realSize);
    table += static_cast<char>(e.flags);
    put32(table, e.offset);
}

// The table record of uncompressed table bytes: their compressed and uncompressed sizes, then
// the deflated bytes.
std::string packTable(const std::string& table) {
    // Every merge writes the whole table again: the fastest level keeps that at the speed of the
    // bytes (a table of 100,000 entries deflates several times faster, a little larger).
    const std::string packed = deflate(table, Z_BEST_SPEED);
    std::string record;
    put32(record, static_cast<uint32_t>(packed.size()));
    put32(record, static_cast<uint32_t>(table.size()));
    record += packed;
    return record;
}

// One entry of an inflated table, read in place (its name points into the table's bytes).
struct TableEntry {
    std::string_view name;
    uint32_t compressedSize = 0, alignedSize = 0, realSize = 0, offset = 0;
    uint8_t flags = 0;
    size_t begin = 0, end = 0;  // the entry's bytes in the table
};

// An archive's header and inflated table, every entry checked against the file: what a merge
// needs of the archive it merges into, read without taking the table apart.
struct Layout {
    Header header;
    std::string table;  // the uncompressed table bytes
    uint64_t count = 0;
    uint64_t fileSize = 0;
    uint64_t tableEnd = 0;
    uint64_t dataEnd = 0;
};

// Calls `visit` with each of the table's `count` entries in order, checked to lie in a file of
// `fileSize` bytes; returns the end of the furthest block. One pass, no allocation per entry.
template <typename Visit>
uint64_t scanTable(const std::string& table, uint64_t count, uint64_t fileSize, const std::string& where,
                   Visit&& visit) {
    size_t p = 0;
    uint64_t dataEnd = kHeaderSize;
    const char* base = table.data();
    for (uint64_t i = 0; i < count; ++i) {
        const size_t nul = table.find('\0', p);
        if (nul == std::string::npos || nul + 1 + 17 > table.size())
            throw GrfError(where + ": the file table is damaged");
        TableEntry e;
        e.name = std::string_view(base + p, nul - p);
        const auto* q = reinterpret_cast<const unsigned char*>(base + nul + 1);
        e.compressedSize = get32(q);
        e.alignedSize = get32(q + 4);
        e.realSize = get32(q + 8);
        e.flags = q[12];
        e.offset = get32(q + 13);
        e.begin = p;
        e.end = nul + 1 + 17;
        p = e.end;
        if (e.flags & IsFile) {
            const uint64_t start = kHeaderSize + static_cast<uint64_t>(e.offset);
            const uint64_t end = start + e.compressedSize;
            if (end > fileSize)
                throw GrfError(where + ": entry \"" + std::string(e.name) + "\" points outside the file");
            // The aligned space is the block rounded up: it may reach past the end of the file by
            // the rounding at most, so a merge never writes more padding than that.
            const uint64_t alignedEnd = start + e.alignedSize;
            if (e.alignedSize < e.compressedSize || alignedEnd > fileSize + 7)
                throw GrfError(where + ": entry \"" + std::string(e.name) +
                               "\" declares an aligned size that does not fit the file");
            if (!inflatesTo(e.compressedSize, e.realSize))
                throw GrfError(where + ": entry \"" + std::string(e.name) +
                               "\" declares a real size its block cannot hold");
            dataEnd = std::max({dataEnd, std::min<uint64_t>(fileSize, alignedEnd), end});
        }
        visit(e);
    }
    if (p != table.size()) throw GrfError(where + ": the file table is damaged");
    return dataEnd;
}

template <typename Visit>
Layout readLayout(const Fd& fd, Visit&& visit) {
    Layout a;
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
    a.count = static_cast<uint64_t>(count);
    std::string packed(compressed, '\0');
    fd.readAt(packed.data(), packed.size(), tablePos + 8);
    if (uncompressed != 0 || count != 0) a.table = inflate(packed, uncompressed, where + ": the file table");
    a.dataEnd = scanTable(a.table, a.count, a.fileSize, where, visit);
    return a;
}

Layout readLayout(const Fd& fd) {
    return readLayout(fd, [](const TableEntry&) {});
}

Archive readFrom(const Fd& fd) {
    const Layout layout = readLayout(fd);
    Archive a;
    a.header = layout.header;
    a.fileSize = layout.fileSize;
    a.tableEnd = layout.tableEnd;
    a.dataEnd = layout.dataEnd;
    a.entries.reserve(layout.count);
    scanTable(layout.table, layout.count, layout.fileSize, {}, [&](const TableEntry& t) {
        Entry e;
        e.name = std::string(t.name);
        e.compressedSize = t.compressedSize;
        e.alignedSize = t.alignedSize;
        e.realSize = t.realSize;
        e.flags = t.flags;
        e.offset = t.offset;
        a.entries.push_back(std::move(e));
    });
    return a;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // With the error code, a path that does not exist gives false instead of an exception, so a
    // main archive yet to be created counts as different.
    return fs::equivalent(a, b, ec);
}

// Renames the finished `tmp` over `path`; `tmp` goes when that fails.
void installOver(const fs::path& tmp, const fs::path& path) {
    try {
        replaceFile(tmp, path);
    } catch (...) {
        // The error code keeps a failed removal from throwing, so the caller sees the error that
        // stopped the rename.
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

// Writes `entries` (whose blocks are read from `source`) as a complete new archive in a
// temporary file beside `path`, flushed, and returns that file.
fs::path writeArchiveBeside(const fs::path& path, const Fd& source, const std::vector<Entry>& entries, bool keyed,
                            const std::function<void(uint64_t)>& advance) {
    // Created beside the target so that the later rename stays within one folder.
    const fs::path tmp = createFileBeside(path, "");
    try {
        Fd out(tmp, Fd::Mode::Rewrite);
        std::vector<char> buffer(kCopyBuffer);
        // Blocks start behind the space for the header. The header itself is written last, when
        // the table's position is known.
        uint64_t pos = kHeaderSize;
        std::vector<Entry> written = entries;
        for (auto& e : written) {
            if (!(e.flags & IsFile)) continue;
            // The aligned space may reach past the end of the source, so only the bytes that exist
            // are copied and the rest is filled with zeros below. With 16 aligned bytes and 13
            // left, 13 are copied and 3 added.
            const uint64_t size = std::min<uint64_t>(e.alignedSize, source.size() - (kHeaderSize + uint64_t{e.offset}));
            copyRange(source, kHeaderSize + uint64_t{e.offset}, out, pos, size, buffer, advance);
            // Tested before the cast, which would otherwise cut the offset to 32 bits and point
            // the entry at another place.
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
        // readFrom takes 7 and the seed off again, so this sum gives back the number of entries
        // when the seed is zero.
        h.rawCount = static_cast<uint32_t>(written.size()) + 7;
        const std::string header = encodeHeader(h);
        out.writeAt(header.data(), header.size(), 0);
        // The content is flushed before the caller renames the file, so the final name does not
        // come to stand for data still on its way to the disk.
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

// Makes names comparable without regard to case or kind of slash: "Data/A.TXT" and "data\a.txt"
// give the same key. Only ASCII letters are folded; other bytes pass unchanged, whatever the
// encoding or locale. The key serves for lookup, and the table keeps the original spelling.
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
    for (const auto& e : entries) appendTableEntry(out, e);
    return out;
}

std::string tableRecord(const std::vector<Entry>& entries) { return packTable(encodeTable(entries)); }

// The parts add up to 16 + 14 + 4 * 4 = 46 bytes, with the numbers at 30, 34, 38 and 42, where
// readFrom looks for them.
std::string encodeHeader(const Header& h) {
    std::string out(kSignature, sizeof(kSignature));
    for (int i = 0; i < 14; ++i) out += static_cast<char>(h.keyed ? i + 1 : 0);
    put32(out, h.tableOffset);
    put32(out, h.seed);
    put32(out, h.rawCount);
    put32(out, h.version);
    return out;
}

// Fills in the sizes and the flags of the entry, but not its name or offset: the caller sets
// those, the offset once it knows where the block goes.
std::string storeBlock(const std::string& content, Entry& entry) {
    std::string block = deflate(content);
    entry.compressedSize = static_cast<uint32_t>(block.size());
    entry.realSize = static_cast<uint32_t>(content.size());
    // Rounds up to a multiple of 8: 13 becomes 20 / 8 * 8 = 16, and 16 stays 16. compressedSize
    // was taken before, so the padding is not counted as compressed data.
    block.resize((block.size() + 7) / 8 * 8, '\0');
    entry.alignedSize = static_cast<uint32_t>(block.size());
    entry.flags = IsFile;
    return block;
}

Archive readArchive(const fs::path& path) {
    Fd fd(path, Fd::Mode::Read);
    return readFrom(fd);
}

// The entry must come from reading this same archive, because its offset and sizes are used as
// they are. Only the compressed bytes are read, without the padding.
std::string loadContent(const fs::path& archive, const Entry& entry) {
    if (entry.flags & (EncryptedWhole | EncryptedHeader)) throw GrfError("\"" + entry.name + "\" is encrypted");
    Fd fd(archive, Fd::Mode::Read);
    std::string block(entry.compressedSize, '\0');
    fd.readAt(block.data(), block.size(), kHeaderSize + uint64_t{entry.offset});
    return inflate(block, entry.realSize, "\"" + entry.name + "\"");
}

namespace {

// The updates of a merge, opened and checked before anything is written, and the entries they
// bring: one per name (ASCII case ignored, "/" = "\"), the latest update's, in the order the
// names first appear.
struct Patches {
    std::vector<std::unique_ptr<Fd>> files;
    std::vector<Archive> archives;
    std::vector<Entry> entries;
    std::vector<std::pair<size_t, size_t>> sourceOf;  // each entry's update and its place there
    std::unordered_map<std::string, size_t> index;    // name key -> entry
    std::unordered_set<size_t> keyLengths;
    uint64_t bytes = 0;  // the blocks' aligned bytes
    bool keyed = false;
};

Patches readPatches(const fs::path& main, const std::vector<fs::path>& updates) {
    Patches p;
    for (size_t k = 0; k < updates.size(); ++k) {
        const fs::path& update = updates[k];
        try {
            if (sameFile(main, update) ||
                fs::absolute(main).lexically_normal() == fs::absolute(update).lexically_normal())
                throw GrfError("The update \"" + shown(update) + "\" is the main archive itself");
            p.files.push_back(std::make_unique<Fd>(update, Fd::Mode::Read));
            p.archives.push_back(readFrom(*p.files.back()));
        } catch (const GrfError& e) {
            throw UpdateError(k, e.what());
        }
        const Archive& a = p.archives.back();
        p.keyed = p.keyed || a.header.keyed || anyEncrypted(a.entries);
        for (size_t i = 0; i < a.entries.size(); ++i) {
            const Entry& e = a.entries[i];
            if (e.flags & IsFile) p.bytes += e.alignedSize;
            const auto [it, added] = p.index.try_emplace(nameKey(e.name), p.entries.size());
            if (added) {
                p.entries.push_back(e);
                p.sourceOf.emplace_back(k, i);
                p.keyLengths.insert(it->first.size());
            } else {
                p.entries[it->second] = e;
                p.sourceOf[it->second] = {k, i};
            }
        }
    }
    return p;
}

// Appends the blocks of every update after `end` (update by update, in each one's order), then the merged
// table, then points the header at it; false when told to stop before the header.
// `headerWritten` turns true once the new header went to the file. `replaced`: for each of the
// patches' entries, the bytes in `current.table` of the archive's (last) entry of its name, which
// it takes the place of; the other entries follow the archive's in order.
bool appendMerged(const Fd& out, Patches& patches, const Layout& current,
                  const std::vector<std::pair<size_t, size_t>>& replaced, uint64_t end, const MergeOptions& options,
                  const std::function<void(uint64_t)>& advance, bool& headerWritten) {
    uint64_t pos = end;
    std::vector<char> buffer(kCopyBuffer);
    for (size_t k = 0; k < patches.archives.size(); ++k) {
        const Archive& patch = patches.archives[k];
        for (size_t i = 0; i < patch.entries.size(); ++i) {
            const Entry& e = patch.entries[i];
            if (!(e.flags & IsFile)) continue;
            // Only the blocks the merged table keeps: one a later update replaces is never reached.
            const size_t kept = patches.index.find(nameKey(e.name))->second;
            if (patches.sourceOf[kept] != std::make_pair(k, i)) {
                advance(e.alignedSize);
                continue;
            }
            const uint64_t src = kHeaderSize + uint64_t{e.offset};
            const uint64_t size = std::min<uint64_t>(e.alignedSize, patch.fileSize - src);
            if (pos - kHeaderSize + size > kMaxOffset)
                throw GrfError("The merged archive would exceed the 4 GiB of version 0x200");
            copyRange(*patches.files[k], src, out, pos, size, buffer, advance);
            patches.entries[kept].offset = static_cast<uint32_t>(pos - kHeaderSize);
            pos += size;
            if (size < e.alignedSize) {
                const std::string pad(e.alignedSize - size, '\0');
                out.writeAt(pad.data(), pad.size(), pos);
                pos += pad.size();
            }
        }
    }

    // The archive's table as it is, each replaced entry's bytes exchanged for its successor's,
    // then the new names: copies of runs of the table, not of its entries one by one.
    std::vector<std::pair<size_t, size_t>> order;  // (place in the table, patch entry)
    for (size_t k = 0; k < replaced.size(); ++k)
        if (replaced[k].second > 0) order.emplace_back(replaced[k].first, k);
    std::sort(order.begin(), order.end());
    size_t extra = 0;
    for (const auto& e : patches.entries) extra += e.name.size() + 18;
    std::string table;
    table.reserve(current.table.size() + extra);
    size_t at = 0;
    for (const auto& [begin, k] : order) {
        table.append(current.table, at, begin - at);
        appendTableEntry(table, patches.entries[k]);
        at = begin + replaced[k].second;
    }
    table.append(current.table, at, std::string::npos);
    const uint64_t count = current.count + (patches.entries.size() - order.size());
    for (size_t k = 0; k < replaced.size(); ++k)
        if (replaced[k].second == 0) appendTableEntry(table, patches.entries[k]);
    if (count + current.header.seed + 7 > 0xFFFFFFFFull)
        throw GrfError("The merged archive would hold too many entries");

    const std::string record = packTable(table);
    if (pos - kHeaderSize > kMaxOffset) throw GrfError("The merged archive would exceed the 4 GiB of version 0x200");
    out.writeAt(record.data(), record.size(), pos);
    out.sync();  // blocks and table are on disk before the header points to them
    if (options.checkpoint) options.checkpoint(MergeStep::BlocksDurable);
    if (options.stopBeforeHeader) return false;

    Header h = current.header;
    h.keyed = current.header.keyed || patches.keyed;
    h.tableOffset = static_cast<uint32_t>(pos - kHeaderSize);
    h.rawCount = static_cast<uint32_t>(count + h.seed + 7);
    const std::string header = encodeHeader(h);
    headerWritten = true;
    out.writeAt(header.data(), header.size(), 0);
    if (options.checkpoint) options.checkpoint(MergeStep::HeaderWritten);
    out.sync();
    return true;
}

// Merges the patches into the archive open in `out` (whose merge lock is held): one pass over
// its table finds the entries they replace, then appendMerged. A merge that does not complete
// leaves the archive as it was. False when told to stop before the header.
bool mergeInto(const Fd& out, Patches& patches, const MergeOptions& options,
               const std::function<void(uint64_t)>& advance) {
    std::vector<std::pair<size_t, size_t>> replaced(patches.entries.size(), {0, 0});
    std::string key;
    const auto findReplaced = [&](const TableEntry& t) {
        if (!patches.keyLengths.count(t.name.size())) return;
        key.assign(t.name);
        for (auto& c : key) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (c == '/')
                c = '\\';
        }
        if (const auto it = patches.index.find(key); it != patches.index.end())
            replaced[it->second] = {t.begin, t.end - t.begin};
    };
    const Layout current = readLayout(out, findReplaced);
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
    bool headerWritten = false;
    try {
        return appendMerged(out, patches, current, replaced, end, options, advance, headerWritten);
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
            const Layout now = readLayout(out);
            if (std::max(now.tableEnd, now.dataEnd) <= end) {
                out.truncate(end);
                out.sync();
            }
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

UpdateError::UpdateError(size_t index, const std::string& what) : GrfError(what), m_index(index) {}

void merge(const fs::path& main, const fs::path& update, const MergeOptions& options) {
    mergeMany(main, {update}, options);
}

void mergeMany(const fs::path& main, const std::vector<fs::path>& updates, const MergeOptions& options) {
    auto report = [&](int percent) {
        if (options.progress) options.progress->store(percent);
    };
    report(0);
    Patches patches = readPatches(main, updates);
    uint64_t done = 0;
    const uint64_t total = patches.bytes + 1;  // the table counts as the last share
    auto advance = [&](uint64_t n) {
        done += n;
        report(static_cast<int>(std::min<uint64_t>(99, done * 100 / total)));
    };

    if (!awaitReplaced(main)) {
        // The first install of an archive: an empty archive beside the name takes the updates,
        // then the name.
        if (options.stopBeforeHeader) return;
        const fs::path tmp = createFileBeside(main, "");
        try {
            {
                Fd out(tmp, Fd::Mode::Rewrite);
                const std::string empty = encodeHeader(Header{}) + packTable({});
                out.writeAt(empty.data(), empty.size(), 0);
                mergeInto(out, patches, options, advance);
            }
            installOver(tmp, main);
        } catch (...) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw;
        }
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
    if (mergeInto(*opened, patches, options, advance)) report(100);
}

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
