#pragma once
// A small library for GRF archives of version 0x200: the 46-byte header, the stored data blocks
// and the zlib-compressed file table. Names are bytes (the game client's code page); they are
// compared without regard to ASCII letter case, with "/" equal to "\".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorngrf {

namespace fs = std::filesystem;

class GrfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A merge refused because of one of its updates (it cannot be read, is no archive this library
// reads, or is the main archive itself): `index` is its place among the merge's updates.
class UpdateError : public GrfError {
public:
    UpdateError(size_t index, const std::string& what);
    size_t index() const { return m_index; }

private:
    size_t m_index;
};

constexpr uint32_t kHeaderSize = 46;
constexpr uint32_t kVersion = 0x200;

enum EntryFlags : uint8_t { IsFile = 0x01, EncryptedWhole = 0x02, EncryptedHeader = 0x04 };

struct Entry {
    std::string name;  // bytes, "\" separated
    uint32_t compressedSize = 0;
    uint32_t alignedSize = 0;
    uint32_t realSize = 0;
    uint8_t flags = 0;
    uint32_t offset = 0;  // from the end of the header
};

struct Header {
    bool keyed = false;  // the key field holds 01..0E (encrypted entries may be present)
    uint32_t tableOffset = 0;
    uint32_t seed = 0;
    uint32_t rawCount = 7;
    uint32_t version = kVersion;
};

// An archive's header and table as read from disk.
struct Archive {
    Header header;
    std::vector<Entry> entries;
    uint64_t fileSize = 0;
    uint64_t tableEnd = 0;  // absolute end of the table record
    uint64_t dataEnd = 0;   // absolute end of the furthest block an entry points to
};

// Reads and checks an archive: signature, version 0x200, a table that decompresses to the
// announced entries, and blocks inside the file. Raises GrfError with a clear message.
Archive readArchive(const fs::path& path);

// The key used to compare names: ASCII letters lower-cased, "/" turned into "\".
std::string nameKey(const std::string& name);

// The uncompressed table bytes of the entries.
std::string encodeTable(const std::vector<Entry>& entries);
// The table as the archive stores it: its compressed and uncompressed sizes, then the deflated
// table bytes.
std::string tableRecord(const std::vector<Entry>& entries);

// The 46-byte header.
std::string encodeHeader(const Header& header);

// Stored form of a file's content: zlib stream, padded to a multiple of 8. Fills the sizes of
// `entry` (offset left alone).
std::string storeBlock(const std::string& content, Entry& entry);

// The content of a stored, unencrypted block.
std::string loadContent(const fs::path& archive, const Entry& entry);

// The steps of a merge into an existing archive, for tests of faults at each of them.
enum class MergeStep {
    BlocksDurable,  // the new blocks and table are on disk; the header still points to the old table
    HeaderWritten,  // the new header is written, not yet flushed
};

struct MergeOptions {
    // Receives the share of the patch's bytes written so far, 0 to 100.
    std::atomic<int>* progress = nullptr;
    // Stops right after the new blocks and table are durable, before the header is written, as a
    // crash at that moment would (for tests of crash safety).
    bool stopBeforeHeader = false;
    // Called at each step; raising there fails the merge as a failed write or flush of that step
    // would (for tests of faults).
    std::function<void(MergeStep)> checkpoint;
};

// Merges every entry of `update` into `main` (replacing entries of the same name), appending the
// update's blocks and a new table after the current table and updating the header last, each
// made durable before the next step. A missing main archive is created from the update.
//
// A merge that fails leaves the archive as it was: when it fails after its header was written
// (the header's flush failed), the old header is put back first, and only bytes that the header
// on disk does not describe are ever cut.
void merge(const fs::path& main, const fs::path& update, const MergeOptions& options = {});

// Merges several updates in one pass, as merging them one after the other would (a later
// update's entry in the place of an earlier one of the same name), with one table and one header
// switch: every update is read and checked before anything is written (UpdateError names the
// one refused), and a merge that fails leaves the archive as it was, as `merge` does.
void mergeMany(const fs::path& main, const std::vector<fs::path>& updates, const MergeOptions& options = {});

// The code page of the game client's archives: entry names are text in it (949, Korean, for the
// client of real archives).
constexpr unsigned kClientCodePage = 949;

// Rewrites the archive without unreachable blocks (through a temporary file renamed over it),
// holding the merge lock meanwhile, so no merge writes into the archive it replaces. Receives its
// progress like a merge.
void repack(const fs::path& archive, std::atomic<int>* progress = nullptr);

// The bytes of the archive's blocks that no entry reaches (left by merges), and the bytes the
// entries' blocks take.
struct SpaceUse {
    uint64_t live = 0;
    uint64_t unreachable = 0;
};
SpaceUse spaceUse(const Archive& archive);

// A new archive of every regular file below `folder`, names relative with "\" separators, in the
// client's code page `codePage` (949 unless given); a name the code page cannot write refuses the
// pack, naming the file, before anything is written.
void pack(const fs::path& folder, const fs::path& archive, unsigned codePage = kClientCodePage);

// Writes every unencrypted file entry below `folder`; returns the names it skipped (encrypted,
// or names that would leave the folder).
// Names are read in the code page `codePage`; a name that is no text of it is skipped too.
std::vector<std::string> extractAll(const fs::path& archive, const fs::path& folder,
                                    unsigned codePage = kClientCodePage);

}  // namespace vorngrf
