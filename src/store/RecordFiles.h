#pragma once
// The names of the records the update engine keeps in the data folder "vorn/", in one place for
// every unit that reads, writes, backs up or restores them.
namespace vorn::store::records {

constexpr const char* kLedger = "vorn.json";                      // the applied-updates ledger
constexpr const char* kLedgerPending = "vorn.json.pending";       // an append past its commit point
constexpr const char* kLedgerDamaged = "vorn.json.damaged";       // an unusable ledger, kept aside
constexpr const char* kFingerprint = "vorn.system";               // the main archive's fingerprint
constexpr const char* kFingerprintCopy = "vorn.system.copy";      // its second copy
constexpr const char* kMergeNote = "grfmerge.pending";            // an archive being merged into
constexpr const char* kRunLock = "update.lock";                   // held by the running update run
constexpr const char* kAcceptedLists = "vorn.accepted";           // highest ids of the signed lists accepted
constexpr const char* kAcceptedListsCopy = "vorn.accepted.copy";  // its second copy
constexpr const char* kRestoreJournal = "restore.journal";        // a restore of the backup under way

}  // namespace vorn::store::records
