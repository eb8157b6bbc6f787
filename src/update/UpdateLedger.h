#pragma once
// The applied-updates ledger "vorn/vorn.json": a JSON array of {"id": id, "file": gfile}
// objects, one per update that this installation has applied, in the order applied.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/Json.h"

namespace vorn::update {

// vorn/vorn.json of the program folder.
std::filesystem::path ledgerPath();

// The ledger as JSON; raises when it cannot be read or is neither an array nor an object.
Json loadLedger();

// True when an element of the ledger (an array) is an object whose "id" reads as `id`.
bool isUpdateApplied(const Json& ledger, int id);

// The "id" of the last element of a JSON array of entry objects (a JSON number or a string of
// decimal digits); -1 when the text is not such an array, is empty, or the id is unreadable.
int lastIdOf(const std::string& jsonString);
int lastEntryId(const Json& entries);
// The id of the last element whose id can be read; -1 when there is none.
int lastReadableId(const Json& entries);
// lastIdOf(json1) > lastIdOf(json2): only the last elements count.
bool isLastIdGreater(const std::string& json1, const std::string& json2);

// Appends {"id": id, "file": gfile} to the ledger (rewritten indented by four blanks, CR LF line
// ends, in the 8-bit code page). False, with the file untouched, when the ledger is not a JSON
// array or anything fails.
bool recordAppliedUpdate(int id, const std::string& gfile);
// The same for a ledger the caller keeps in memory: the entry is appended to `ledger` and the
// whole ledger written; on failure both the file and `ledger` stay as they were.
bool recordAppliedUpdate(Json& ledger, int id, const std::string& gfile);

// The ledger as one run uses it: read once (finishing an append a crash cut short), applied ids
// looked up in constant time, and new entries appended in groups at a cost that does not grow
// with the ledger: each group is first written to "vorn/vorn.json.pending" (the commit point),
// then spliced in place of the closing bracket, then the pending file goes.
class UpdateLedger {
public:
    // Reads vorn/vorn.json, creating it with "[]" when missing. A ledger that cannot be read or
    // is not a JSON array is moved aside to "vorn/vorn.json.damaged" and the run goes on as
    // with none (every update applies again); `setAside` then holds the reason. Raises IoError
    // when the file can be neither read nor moved aside.
    static UpdateLedger open(std::string* setAside = nullptr);

    bool contains(int id) const { return m_ids.count(id) != 0; }
    // The id of the last entry whose id can be read: an entry without one (damaged, or written
    // by hand) does not make every run take the whole list for new.
    int lastId() const { return m_lastId; }

    // Records the updates, in order, durably. Raises IoError with nothing recorded (the file and
    // this object unchanged) when it cannot.
    void append(const std::vector<std::pair<int, std::string>>& updates);

    // The pending file of an append (removed by the settings that delete or restore the ledger).
    static std::filesystem::path pendingPath();
    static std::filesystem::path damagedPath();

private:
    void rewriteWhole();
    // Builds m_entries from m_text (a ledger read in the launcher's layout keeps only its text).
    void readEntries();
    Json m_entries = Json::array();
    bool m_entriesRead = true;  // false: the entries are m_text, not yet parsed
    std::string m_text;
    std::unordered_set<int> m_ids;
    int m_lastId = -1;
    bool m_canonical = false;  // the file holds exactly the layout appends extend
    uint64_t m_size = 0;       // its size then
};

// Reads a ledger or list id (a JSON number or decimal text within int range).
bool parseId(const Json& value, int& out);

// An update list's id that the run can compare and record: a whole JSON number, or a text of
// decimal digits, from 0 to the int range. Booleans, fractions, negative and huge numbers and
// other texts are not.
bool isUsableListId(const Json& value, int& out);

}  // namespace vorn::update
