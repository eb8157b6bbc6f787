#pragma once
// The launcher's own archive format ".vorn": one zlib stream over a sequence of entries
// (name length: int32 LE, name: code-page bytes with "\" separators, content length: int64 LE,
// content bytes).
#include <filesystem>
#include <string>
#include <vector>

#include "common/Result.h"

namespace vorn::update {

class VornArchive {
public:
    // Unpacks archive below folder, creating folders and replacing files, as one step: every
    // entry is first unpacked below `staging` (by default the folder ".vorn-unpack" inside
    // `folder`, removed afterwards; a `staging` folder given by the caller starts without files
    // and keeps its folders for the next archive, the caller removes it), and only once the whole
    // archive has unpacked do the files move into place, each by a rename. Done when the end of
    // the data was reached without error and every file is in place; never raises. Content is
    // inflated up to 256 KiB ahead and copied into the files in pieces of at most 4096 bytes. A
    // damaged or cut archive, an entry with an empty name, an absolute name or one that climbs
    // out of folder, an entry whose content ends before its declared length, or a target that is
    // a folder (or lies below a file) refuses the archive with no file of `folder` changed. So
    // does a file that cannot be replaced (another program holds it
    // open): the files moved before it go back. The result holds the files put in place, or
    // why the archive was refused (naming the file).
    //
    // A caller that gives `staging` repairs a swap killed earlier (recoverInterruptedSwap) before
    // its first extraction. `newFiles`: whether the files that replace none are flushed here, or
    // by the caller before it records them (files that replace one always are, before they do).
    enum class NewFiles { Flushed, FlushedByCaller };
    static Result<std::vector<std::filesystem::path>> extract(const std::filesystem::path& archive,
                                                              const std::filesystem::path& folder,
                                                              const std::filesystem::path& staging = {},
                                                              NewFiles newFiles = NewFiles::Flushed);

    // What a swap killed between moving an old file aside and moving its new one in leaves: the
    // files set aside (below `staging` + ".old", or the default unpacking folder's) go back where
    // no file took their place, and the rest of them go. Called before anything else unpacks
    // into `folder`; an update cut short that way was not recorded and applies again. Never
    // raises.
    static void recoverInterruptedSwap(const std::filesystem::path& folder, const std::filesystem::path& staging = {});

    // Writes a ".vorn" archive of every regular file below `folder` (names relative to it, "\"
    // separators, code-page names, sorted), streaming. Raises on failure.
    static void pack(const std::filesystem::path& folder, const std::filesystem::path& archive);
};

}  // namespace vorn::update
