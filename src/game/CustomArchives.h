#pragma once
// The player's optional custom GRF archives ("Custom GRF/*.grf" beside the program): one of them
// may be copied into the game folder; "vorn/tools.json" records which one while it is applied.
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::game {

// The "*.grf" files directly in `customFolder` (extension compared ignoring case), sorted by
// name, ignoring letter case (a stable order the player can follow); empty when the folder is missing.
std::vector<std::filesystem::path> listCustomArchives(const std::filesystem::path& customFolder);

// The file name (with extension) of the listing entry at `position`; empty when the position is
// negative or beyond the listing.
std::string customArchiveName(const std::filesystem::path& customFolder, int position);

// Copies the archive at `position` of the listing into `targetFolder`, replacing a file of its
// name there, then records the position in recordFolder/tools.json. False (nothing changed) when
// the folder, its listing or the entry is missing; copy and record failures raise.
bool applyCustomArchive(const std::filesystem::path& customFolder, const std::filesystem::path& targetFolder,
                        const std::filesystem::path& recordFolder, int position);

}  // namespace vorn::game
