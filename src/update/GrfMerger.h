#include "platform/Paths.h"
#pragma once
// The only place where the launcher changes GRF archives: it merges an update GRF into a main
// GRF through the GRF tool library "vorn/vorngrf.so" (engine 0, in the process, with progress)
// or the GRF tool program "vorn/vorngrf" (engine 1, run through a shell script and waited for).
#include <filesystem>
#include <functional>
#include <string>

namespace vorn::update {

// Receives merge progress: a percentage and the update's name. Process-wide; the update run sets
// it before every application; library merges call it on the UI thread. Never cleared.
using MergeProgressHook = std::function<void(int percent, const std::string& updateName)>;
void setMergeProgressHook(MergeProgressHook hook);
MergeProgressHook mergeProgressHook();

class GrfMerger {
public:
    // Library merge of the update file `updateFile` into program folder + mainGrf; progress is
    // reported under `updateName`. Progress is read every 200 ms and queued to the UI thread,
    // the merge's end is noticed at once; a final report of 100 follows only a successful merge. False on any failure, also for a
    // mainGrf outside the program folder; the library is always released.
    static bool mergeInProcess(const std::filesystem::path& updateFile, const std::string& mainGrf,
                               const std::string& updateName);
    // Tool merge: writes "<ddmmyyhhnnss>.sh" in the program folder, runs it with /bin/sh
    // detached from any terminal, waits, deletes it. True when the main archive exists afterwards.
    static bool mergeWithProgram(const std::filesystem::path& updateFile, const std::string& mainGrf);

    // True for a file the tool merge leaves when it is killed: a file of the program folder
    // named like its scripts whose text is one of its scripts, or the temporary file of a script
    // being written.
    static bool isLeftoverScript(const std::filesystem::path& file);

    // The text of the merge script for the given full paths.
    static std::string mergeScript(const std::string& dataFolder, const std::string& mainPath,
                                   const std::string& updatePath);
    // A text as one single-quoted shell word.
    static std::string shellQuote(const std::string& text);
};

}  // namespace vorn::update
