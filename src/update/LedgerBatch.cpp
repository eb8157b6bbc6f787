#include "update/LedgerBatch.h"

#include "game/GrfArchive.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/ArchiveRecord.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/RecordFiles.h"
#include "update/GrfMerger.h"
#include "update/UpdateLedger.h"

namespace vorn::update {

void LedgerBatch::add(int id, const std::string& gfile, const std::vector<std::filesystem::path>& written,
                      uint64_t bytes, Change change) {
    if (m_updates.empty()) m_opened = std::chrono::steady_clock::now();
    m_updates.emplace_back(id, gfile);
    m_files.insert(m_files.end(), written.begin(), written.end());
    m_bytes += bytes;
    if (change == Change::MergedIntoMain) m_recordsMain = true;
    if (change != Change::Files) m_merged = true;
}

Status LedgerBatch::commit(UpdateLedger& ledger) {
    if (m_updates.empty()) return {};
    const auto mainPath = platform::programFolder() / platform::fromBackslashName(m_mainArchive);
    try {
        // The updates' files reach the disk before the ledger says they are there.
        platform::flushToDisk(m_files, platform::programFolder());
        // The main archive's fingerprint is stored before the updates are recorded: a run killed
        // in between applies them again and stores it again, so the record never outlives a
        // stale fingerprint. Only a whole archive's is stored (without the main archive, or with
        // one that is not a readable archive, there is nothing to record).
        if (m_recordsMain && game::isReadableGrf(mainPath))
            store::recordArchiveFingerprint(platform::baseNameWithoutExtension(m_mainArchive),
                                            store::fileFingerprint(mainPath));
        ledger.append(m_updates);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (m_merged) GrfMerger::clearMergeNote();
    m_updates.clear();
    m_files.clear();
    m_bytes = 0;
    m_recordsMain = false;
    m_merged = false;
    return {};
}

}  // namespace vorn::update
