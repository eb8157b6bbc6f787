#pragma once
// The two packages the configuration names, downloaded on the player's request: the official
// main archive "data.grf" ("URL_DATA") and "files.zip" ("URL_DATA_SERVER"), which restores the
// game's files. Each arrives in the data folder's incoming folder (resumable), is checked there
// (with a signing key its signature, served at its address + ".sig", as the data or files
// package), and only then takes its place: the archive replaces "data.grf" of the program folder
// under the run lock; the files package unpacks into the program folder all or nothing, never
// over one of the launcher's own files, within 16 GiB and the disk's free space.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/JobContext.h"
#include "common/Result.h"

namespace vorn::update {

enum class Package { Data, Files };

struct PackageArrival {
    int64_t size = 0;                              // the bytes that arrived
    bool sizeAnnounced = false;                    // the server announced the length
    std::vector<std::filesystem::path> installed;  // the files put in place
};

// Downloads and installs `package` from `url`, reporting the transfer (net::TransferProgress) to
// the context; a stop of the context pauses it (the part stays for the next call). Refused, with a
// text for the player, when there is no address, the transfer or the check failed, or the package
// could not take its place. Never raises.
Result<PackageArrival> installPackage(Package package, const std::string& url, const JobContext& context = {});

// The package's file name: "data.grf" or "files.zip".
std::string packageFileName(Package package);

}  // namespace vorn::update
