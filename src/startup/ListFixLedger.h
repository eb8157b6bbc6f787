#pragma once
// The list fixes that this installation has already received, by id ("vorn/vorn.listFix").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace vorn::startup {

struct ListFix {
    int64_t id = -1;  // -1 for a fix without an id
    std::string url;
    std::string sha256;  // the archive's hash in a signed list; empty when it gives none
};

// The first fix of the list-fix list that the ledger file does not hold yet and `skipped` (the
// fixes that failed in this start) does not name; entries that are no fix (not an object, an id
// that is no number, no "url_fix") are passed over. Nothing when none is left or the list or
// ledger cannot be read. Never raises.
std::optional<ListFix> firstMissingFix(const std::string& listText, const std::filesystem::path& ledgerFile,
                                       const std::set<int64_t>& skipped = {});

// Appends the id of a fix that has arrived and been installed to the ledger file (created when
// missing). Raises when the ledger cannot be read as a JSON array or written.
void recordFix(const std::filesystem::path& ledgerFile, int64_t id);

// The highest id the ledger file holds; -1 when none (or it cannot be read). Never raises.
int64_t highestRecordedFix(const std::filesystem::path& ledgerFile);

// The ledger is kept twice: every write goes to the file, then to its twin "<file>.copy".
// Makes sure the ledger file holds a JSON array: a missing one is written as "[]", and one that
// cannot be read (not JSON, not an array) is kept aside as "<file>.damaged" and taken back from
// its twin; only when the twin cannot be read either is it started again (every fix is then
// fetched again rather than none ever).
void prepareFixLedger(const std::filesystem::path& ledgerFile);

}  // namespace vorn::startup
