#pragma once
// The applied-updates ledger "vorn/vorn.json": a JSON array of {"id": id, "file": gfile}
// objects, one per update that this installation has applied, in the order applied.
#include <filesystem>
#include <string>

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
// lastIdOf(json1) > lastIdOf(json2): only the last elements count.
bool isLastIdGreater(const std::string& json1, const std::string& json2);

// Appends {"id": id, "file": gfile} to the ledger (rewritten indented by four blanks, CR LF line
// ends, in the 8-bit code page). False, with the file untouched, when the ledger is not a JSON
// array or anything fails.
bool recordAppliedUpdate(int id, const std::string& gfile);
// The same for a ledger the caller keeps in memory: the entry is appended to `ledger` and the
// whole ledger written; on failure both the file and `ledger` stay as they were.
bool recordAppliedUpdate(Json& ledger, int id, const std::string& gfile);

// Reads a ledger or list id (a JSON number or decimal text within int range).
bool parseId(const Json& value, int& out);

// An update list's id that the run can compare and record: a whole JSON number, or a text of
// decimal digits, from 0 to the int range. Booleans, fractions, negative and huge numbers and
// other texts are not.
bool isUsableListId(const Json& value, int& out);

}  // namespace vorn::update
