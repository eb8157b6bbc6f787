#pragma once
// Installing a new launcher release over the running installation, as the updater program
// "vorn/autoupdate" does it. A release is a zip archive whose entries are paths relative to the
// program folder ("vornpatcher", "vorn/vorngrf", ...). Installing never leaves a mix of old and
// new files behind, even when it is killed:
//   1. every entry is checked (an absolute name, a ".." step or a link refuses the whole
//      release) and unpacked into the staging folder "vorn/autoupdate-staging/", flushed to disk;
//   2. a journal ("vorn/autoupdate.journal") lists the files about to be replaced;
//   3. each file moves into place by renames, the old one kept beside it as NAME.autoupdate-old;
//   4. the journal is marked complete, then the old files, the staging folder, the journal and
//      the release are removed.
// A failure in step 3 puts every old file back. An install killed midway is undone (before its
// journal was marked complete) or finished (after) by recoverLauncherInstall, which the updater
// and the launcher run first thing.
//
// One install at a time: the install lock "vorn/autoupdate.lock" is held by the updater for its
// whole run and by whoever recovers; installLauncherRelease and recoverLauncherInstall expect
// their caller to hold it. A launcher started while an install goes waits for it, then hands over
// to the installed launcher (settleLauncherInstall), so a second start never undoes an install
// that is still moving files.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Result.h"
#include "platform/FileLock.h"

namespace vorn::startup {

struct LauncherInstallResult {
    bool ok = false;
    std::string error;                   // why the release was refused or rolled back
    std::vector<std::string> installed;  // the files replaced or added, relative to the program folder
};

// Installs `release` into `programFolder`; a release waiting in the data folder is deleted once
// installed (one given from elsewhere stays where it is). With a signing key built in (or given),
// the release must carry a valid signature in RELEASE.sig beside it and a version newer than the
// running program's; one that does not is refused before anything is unpacked (and, when it waits
// in the data folder, deleted with its signature). Never raises.
LauncherInstallResult installLauncherRelease(const std::filesystem::path& release,
                                             const std::filesystem::path& programFolder);

// What the updater would refuse of `release` by its entries (names that leave the program folder,
// links, the updater's own files, an installation's records, a file named twice); empty when none.
Status checkReleaseEntries(const std::filesystem::path& release);

// Undoes or finishes an install that was interrupted; nothing when none was. Never raises.
// Returns true when it found one.
bool recoverLauncherInstall(const std::filesystem::path& programFolder);

// The install lock of `programFolder`, waiting up to `wait` while another process holds it; null
// when it stayed taken (or cannot be made).
std::unique_ptr<platform::FileLock> holdInstallLock(const std::filesystem::path& programFolder,
                                                    std::chrono::milliseconds wait);

// What the launcher's start does before anything else: with no install going, it recovers an
// interrupted one and goes on (Go). With one going it calls `onWaiting`, waits up to `wait` for it,
// recovers what it left and answers StartInstalled: this process holds the old program, and the
// installed launcher should start in its place. An install that does not end in `wait` is left
// alone and the start goes on (Go).
enum class LauncherStart { Go, StartInstalled };
LauncherStart settleLauncherInstall(const std::filesystem::path& programFolder, std::chrono::milliseconds wait,
                                    const std::function<void()>& onWaiting = {});

// The release waiting in the data folder: the newest ".zip" there whose entries include
// "vornpatcher"; empty when there is none.
std::filesystem::path findLauncherRelease(const std::filesystem::path& dataFolder);

// Every release waiting in the data folder (zips whose entries include "vornpatcher").
std::vector<std::filesystem::path> waitingLauncherReleases(const std::filesystem::path& dataFolder);

// Removes the releases waiting in the data folder, with their signatures, but the one named
// `keep`: a release that was replaced or will not be installed takes no room.
void removeWaitingReleases(const std::filesystem::path& dataFolder, const std::filesystem::path& keep = {});

// Writes a release of every regular file below `folder` (names relative to it, "/" separators,
// the files' permissions kept), carrying the version of the launcher program at its top
// ("vornpatcher" or "vornpatcher.exe"), read from the program file itself; a `version` given must
// be that one. With `previous` (the folder of the release before), only the files that differ
// from their copy there (bytes or executable permission) or that it lacks go in, and always the
// launcher's program, by which the updater knows a release. A folder without the program, a
// program without a version, another version, an updater file or an installation's record
// refuses the release before anything is written. Returns the version; raises on failure.
std::string packLauncherRelease(const std::filesystem::path& folder, const std::filesystem::path& release,
                                const std::string& version = {}, const std::filesystem::path& previous = {});

}  // namespace vorn::startup
