#pragma once
// Unpacking ZIP archives that arrive from the server.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"

namespace vorn::platform {

// What one unpacking allows.
struct ZipRules {
    // The folder the entries are unpacked into before they move into place (removed afterwards;
    // the files they replace wait in `staging` + ".old").
    std::filesystem::path staging;
    // The most bytes the entries may unpack to; the disk must also have room for them.
    uint64_t maxBytes = 0;
    // Refuses an entry by its name (relative to the target folder), before anything is written.
    std::function<Status(const std::filesystem::path& relative)> acceptName;
};

// Unpacks the zip archive into `folder`, all or nothing: every entry's name is checked first (an
// absolute name, one that climbs out of `folder`, a link, a name the rules refuse or a name given
// twice refuses the archive), its sizes are added up against the rules and the disk's free space,
// the entries unpack into the staging folder (none may unpack to more than it declares), and only
// then do the files move into `folder` together (platform/StagedSwap.h). A refused or damaged
// archive changes nothing in `folder`. The folders the files were renamed into are flushed before
// it returns, so a record written afterwards never outlives the files. The files put in place, or
// why the archive was refused.
Result<std::vector<std::filesystem::path>> unpackZip(const std::filesystem::path& zipFile,
                                                     const std::filesystem::path& folder, const ZipRules& rules);

// What unpackZip would refuse of the archive by its entries alone (names, links, sizes against
// `rules.maxBytes`), without writing anything: an empty status when it would unpack.
Status checkZip(const std::filesystem::path& zipFile, const ZipRules& rules);

// The names of the archive's entries as it writes them; empty when it cannot be read.
std::vector<std::string> zipEntryNames(const std::filesystem::path& zipFile);

// The content of the first entry of the zip archive whose name starts with `prefix` and ends
// with `suffix`; nothing when the archive cannot be read, holds no such entry, or the entry is
// larger than `maxBytes`.
std::optional<std::string> readZipEntry(const std::filesystem::path& zipFile, const std::string& prefix,
                                        const std::string& suffix, size_t maxBytes);

// Writes a zip archive of every regular file below `folder` (links left out), names relative to it
// with "/" separators, in name order, each with its executable permission where the system has
// one; `keep` may leave files out by their relative path; `comment` becomes the archive's comment.
// Raises IoError on failure (a half-written archive is discarded).
void packZip(const std::filesystem::path& folder, const std::filesystem::path& target, const std::string& comment = {},
             const std::function<bool(const std::filesystem::path& relative)>& keep = {});

}  // namespace vorn::platform
