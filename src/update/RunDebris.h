#pragma once
// What a killed update run can leave behind, and its removal at the start of the next run.
#include "common/Json.h"

namespace vorn::update {

// Removes the files an earlier, interrupted run (or copy) left: everything in the staging folder
// but the parts of downloads (continued by this run)
// (and the folder an archive was being unpacked into), the temporary files of the atomic rewrites
// and copies (".vorn.json.XXXXXX" in the data folder, ".bg.XXXXXX" in its picture folder, those
// of the backup folder, ".data.grf.XXXXXX" beside the program folder's archives), and the tool
// merge's scripts in the program folder. Only files of those patterns are touched, no link is
// followed; failures are ignored.
void removeRunDebris();
// The temporary copies beside the archives in subfolders that the list's entries merge into
// ("extra/.new.grf.Ab12Cd"): the program folder's own are removed with the run's debris.
void removeArchiveCopiesBeside(const Json& entries);
// The parts of downloads the staging folder keeps between runs (a run that failed on the way
// continues them): they go once a run has brought the installation up to date.
void removeStagedParts();

// Makes the staging folder a real folder: anything else in its place (a link to a folder of the
// player's, a file) is removed, never followed, and the folder made again.
void prepareStagingFolder();

}  // namespace vorn::update
