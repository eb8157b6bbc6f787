#pragma once
// What the launcher makes of the release its server offers ("version" of /config/version): only a
// release newer than itself is fetched and offered, and one that it already installed without
// becoming that version (a release labelled with another version than the launcher it holds, or
// one its updater refused) is not offered again, so a server's mistake never makes a loop of
// installs and restarts. The record of the attempt is the data folder's "vorn.releaseAttempt".
#include <string>

namespace vorn::startup {

enum class ReleaseState {
    Current,        // the offered version is this launcher's
    Newer,          // newer: fetched and offered
    NotNewer,       // older, or no version at all: neither fetched nor offered
    DidNotInstall,  // newer, but installing it left this launcher as it was: not offered again
};

// The offered release judged against this launcher's version `own` and the record of the last
// attempt; a record the launcher has outgrown (it reached that version, or a newer one) is removed.
ReleaseState reviewOfferedRelease(const std::string& offered, const std::string& own);

// Records that the updater is about to install the release of `version` over the launcher `own`.
void recordReleaseAttempt(const std::string& version, const std::string& own);

// True the first time it is asked after an attempt that did not install (the player is told once).
bool takeReleaseMistakeNotice();

}  // namespace vorn::startup
