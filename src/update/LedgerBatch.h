#pragma once
// The group of updates a run has applied but not yet recorded. Applied updates are recorded in
// groups: their files are flushed to disk first, then the main archive's fingerprint (when an
// update of the group merged into it), then the group is appended to the ledger. A group closes
// at kEntries updates, once its files reach kBytes (so a big update is a group of its own), when
// the run would wait for a download while the group has been open for kAge, and at the end of a
// pass.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"

namespace vorn::update {

class UpdateLedger;

class LedgerBatch {
public:
    static constexpr size_t kEntries = 256;
    static constexpr std::chrono::milliseconds kAge{1000};
    static constexpr uint64_t kBytes = 32 * 1024 * 1024;

    // `mainArchive`: the archive, relative to the program folder, whose fingerprint the group's
    // merges into it record under its base name.
    explicit LedgerBatch(std::string mainArchive) : m_mainArchive(std::move(mainArchive)) {}

    // What an update applied changed: its files, or an archive it merged into (the main one, whose
    // fingerprint "vorn.system" records, or another).
    enum class Change { Files, MergedIntoMain, MergedIntoOther };
    // Adds an applied update: its id and name, the files it wrote, their size, and its change.
    void add(int id, const std::string& gfile, const std::vector<std::filesystem::path>& written, uint64_t bytes,
             Change change);
    bool empty() const { return m_updates.empty(); }
    size_t size() const { return m_updates.size(); }
    // The group is full (by count or bytes).
    bool isFull() const { return m_updates.size() >= kEntries || m_bytes >= kBytes; }
    // The group has been open for kAge.
    bool isOld() const { return !empty() && std::chrono::steady_clock::now() - m_opened >= kAge; }

    // Records the group in `ledger` and empties it; refused (with the error) when the files could
    // not be flushed or the records not written, the group then kept. Nothing to record is done.
    Status commit(UpdateLedger& ledger);

private:
    std::string m_mainArchive;
    std::vector<std::pair<int, std::string>> m_updates;
    std::vector<std::filesystem::path> m_files;
    uint64_t m_bytes = 0;
    bool m_recordsMain = false;  // an update of the group merged into the main archive
    bool m_merged = false;       // an update of the group merged into an archive (its note goes once recorded)
    std::chrono::steady_clock::time_point m_opened;
};

}  // namespace vorn::update
