#pragma once
// What an update run reads from the server's update list, before anything is downloaded: each
// entry's fields, whether its names stay inside the program folder, and the downloads a pass
// makes ahead of applying them.
#include <filesystem>
#include <string>
#include <vector>

#include "common/Json.h"
#include "update/DownloadQueue.h"

namespace vorn::update {

class UpdateLedger;

// How an update of type "grf" is merged: by the GRF tool library in the process ("engine" 0), or
// by the GRF tool program ("engine" 1).
enum class MergeEngine { Library = 0, Program = 1 };

// What the run takes from an update list entry.
struct EntryFields {
    std::string gfile, atype, mainGrf;
    int engine = 0;      // as the list gives it; MergeEngine for the two the run knows
    std::string sha256;  // the file's hash in a signed list

    // The engine as the run knows it; false for a number it does not know.
    bool knownEngine(MergeEngine& engine) const;
    // Both names stay inside the program folder, and the update names a file.
    bool namesAreContained() const;
    // The last part of `gfile`, as the status line shows it.
    std::string shownName() const;
};

// The fields of an entry object; `defaultMainGrf` when it names no archive.
EntryFields fieldsOf(const Json& entry, const std::string& defaultMainGrf);

// The id of the last entry whose id can be read; -1 when there is none.
int newestListedId(const Json& entries);

// The last part of a path as written ("a/b\\c.grf" -> "c.grf").
std::string fileNamePart(const std::string& path);

// The download of an update: from the server's update folder (the name percent-encoded into the
// address) into the staging folder, under a name of the run's own (its id and the update's
// extension).
DownloadQueue::Job downloadJob(const std::string& serverUrl, int id, const std::string& gfile);

// The downloads of one pass, in list order: each entry the ledger does not hold, up to the first
// element that is not an object or an entry that will fail its name check.
struct PassPlan {
    std::vector<DownloadQueue::Job> jobs;
    std::vector<int> entryOfJob;        // the list index each job is for
    std::vector<std::string> jobNames;  // what the status line calls each job's file
};
PassPlan planPass(const Json& list, const UpdateLedger& ledger, const std::string& serverUrl,
                  const std::string& defaultMainGrf);

}  // namespace vorn::update
