#include "update/UpdateLedger.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/DamagedRecords.h"
#include "store/RecordFiles.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

// Line ends as CR LF.
std::string withCrLf(const std::string& text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8 + 2);
    for (char c : text) {
        // JSON escapes line breaks inside strings, so the newlines met here are layout only. Text
        // that already had CR LF would come out with a doubled CR.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// The ledger's whole text: the array indented by four blanks, CR LF line ends and one at the
// end, in the 8-bit code page.
std::string ledgerText(const Json& ledger) {
    // The replace handler turns invalid UTF-8 into a substitute character, where the default
    // handler would throw.
    return platform::toCodePage(withCrLf(ledger.dump(4, ' ', false, nlohmann::json::error_handler_t::replace)) +
                                "\r\n");
}

Json ledgerEntry(int id, const std::string& gfile) {
    Json entry = Json::object();
    entry["id"] = id;
    entry["file"] = gfile;
    return entry;
}

// One element as the whole text holds it: indented one level inside the array.
std::string elementText(const Json& entry) {
    const std::string text = entry.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string indented = "    ";
    for (char c : text) {
        indented += c;
        // Must match the nesting ledgerText gives: the "id" line has 4 blanks in the entry's own
        // dump and 8 inside the array.
        if (c == '\n') indented += "    ";
    }
    return platform::toCodePage(withCrLf(indented));
}

// The last five bytes of a non-empty ledgerText. An empty array is dumped as "[]" without them,
// which is why an empty ledger never counts as canonical.
constexpr std::string_view kClosing = "\r\n]\r\n";

// Finishes the append a crash interrupted after its commit point: "OFFSET\n" then the tail.
void finishPendingAppend() {
    const fs::path pending = UpdateLedger::pendingPath();
    std::error_code status;
    const auto kind = fs::symlink_status(pending, status);
    if (fs::exists(kind) && !fs::is_regular_file(kind)) {
        // A folder (or anything else) where the pending record goes would fail every append.
        store::setAsideDamaged(pending, "it is not a file");
        return;
    }
    if (!platform::fileExists(pending)) return;
    const std::string record = platform::readFileBytes(pending);
    const auto newline = record.find('\n');
    int64_t offset = -1;
    std::error_code ec;
    const auto size = fs::file_size(ledgerPath(), ec);
    const uint64_t tailSize = newline == std::string::npos ? 0 : record.size() - newline - 1;
    // Only onto the ledger it was made for: the one that still ends where the append began (or
    // somewhere inside the append's own bytes).
    if (newline != std::string::npos && parseInt64(record.substr(0, newline), offset) && offset >= 0 && !ec &&
        size >= static_cast<uint64_t>(offset) + kClosing.size() && size <= static_cast<uint64_t>(offset) + tailSize)
        platform::rewriteFileTail(ledgerPath(), static_cast<uint64_t>(offset),
                                  std::string_view(record).substr(newline + 1));
    fs::remove(pending, ec);
}

// The ids of a ledger in exactly the layout ledgerText writes, read without building its JSON:
// every element {"id": NUMBER, "file": "NAME"} with a name of printable ASCII letters other than
// quotes and backslashes (a name that needs escapes or a code page takes the general reading).
// Nothing for any other text.
std::optional<std::vector<int>> canonicalIds(std::string_view text) {
    constexpr std::string_view kOpen = "[\r\n",
                               kHead = "    {\r\n        \"id\": ", kMiddle = ",\r\n        \"file\": \"",
                               kEnd = "\"\r\n    }", kNext = ",\r\n";
    if (!text.starts_with(kOpen)) return std::nullopt;
    std::vector<int> ids;
    size_t p = kOpen.size();
    const auto take = [&](std::string_view expected) {
        if (text.substr(p, expected.size()) != expected) return false;
        p += expected.size();
        return true;
    };
    for (;;) {
        if (!take(kHead)) return std::nullopt;
        // A number as the writer writes one: digits, no sign, no leading zero.
        const size_t start = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
        if (p == start || (text[start] == '0' && p - start > 1)) return std::nullopt;
        const auto id = parseInt32(text.substr(start, p - start));
        if (!id || !take(kMiddle)) return std::nullopt;
        while (p < text.size() && text[p] != '"') {
            const char c = text[p++];
            if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
        }
        if (!take(kEnd)) return std::nullopt;
        ids.push_back(*id);
        if (text.substr(p) == kClosing) return ids;
        if (!take(kNext)) return std::nullopt;
    }
}

}  // namespace

fs::path UpdateLedger::pendingPath() { return platform::dataFolder() / store::records::kLedgerPending; }
fs::path UpdateLedger::damagedPath() { return platform::dataFolder() / store::records::kLedgerDamaged; }

UpdateLedger UpdateLedger::open(std::string* setAside) {
    UpdateLedger ledger;
    finishPendingAppend();
    if (!platform::fileExists(ledgerPath())) {
        platform::writeFileAtomic(ledgerPath(), "[]");
        return ledger;
    }
    std::string bytes = platform::readFileBytes(ledgerPath());
    if (const auto ids = canonicalIds(bytes)) {
        // The layout the launcher writes: its ids are all a run needs; the JSON is built only
        // when the ledger must be rewritten whole.
        ledger.m_ids.reserve(ids->size());
        ledger.m_ids.insert(ids->begin(), ids->end());
        ledger.m_lastId = ids->back();
        ledger.m_canonical = true;
        ledger.m_size = bytes.size();
        ledger.m_text = std::move(bytes);
        ledger.m_entriesRead = false;
        return ledger;
    }
    auto parsed = tryParseJson(platform::decodeText(bytes));
    if (!parsed || !parsed->is_array()) {
        // Kept for whoever wants to look at it; the run goes on as on a new installation.
        const std::string why = !parsed ? "it is not JSON" : "it is not a JSON array";
        std::error_code ec;
        fs::remove(damagedPath(), ec);
        fs::rename(ledgerPath(), damagedPath(), ec);
        if (ec)
            throw IoError("Cannot move the damaged ledger \"" + platform::pathText(ledgerPath()) +
                          "\" aside: " + ec.message());
        platform::writeFileAtomic(ledgerPath(), "[]");
        if (setAside)
            *setAside = "\"" + platform::pathText(ledgerPath()) + "\" could not be used (" + why +
                        ") and was kept as \"" + platform::pathText(damagedPath().filename()) + "\"";
        return ledger;
    }
    ledger.m_entries = std::move(*parsed);
    // A ledger in the layout appends extend takes them in place from the first one.
    if (!ledger.m_entries.empty() && bytes == ledgerText(ledger.m_entries)) {
        ledger.m_canonical = true;
        ledger.m_size = bytes.size();
    }
    for (const auto& element : ledger.m_entries) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        int value = 0;
        if (it != element.end() && parseId(*it, value)) ledger.m_ids.insert(value);
    }
    ledger.m_lastId = lastReadableId(ledger.m_entries);
    return ledger;
}

void UpdateLedger::readEntries() {
    if (m_entriesRead) return;
    m_entries = parseJson(platform::decodeText(m_text));
    m_text.clear();
    m_text.shrink_to_fit();
    m_entriesRead = true;
}

void UpdateLedger::rewriteWhole() {
    readEntries();
    const std::string text = ledgerText(m_entries);
    platform::writeFileAtomic(ledgerPath(), text);
    m_canonical = !m_entries.empty();
    m_size = text.size();
}

void UpdateLedger::append(const std::vector<std::pair<int, std::string>>& updates) {
    if (updates.empty()) return;
    if (!m_canonical) {
        // A ledger in another layout (or empty) is rewritten whole once, in the layout the next
        // groups extend.
        readEntries();
        const size_t before = m_entries.size();
        try {
            for (const auto& [id, file] : updates) m_entries.push_back(ledgerEntry(id, file));
            rewriteWhole();
        } catch (...) {
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(before), m_entries.end());
            throw;
        }
    } else {
        std::string tail;
        std::vector<Json> added;
        for (const auto& [id, file] : updates) {
            Json entry = ledgerEntry(id, file);
            tail += ",\r\n" + elementText(entry);
            added.push_back(std::move(entry));
        }
        tail += kClosing;
        const uint64_t offset = m_size - kClosing.size();
        try {
            platform::writeFileAtomic(pendingPath(), std::to_string(offset) + "\n" + tail);
            platform::rewriteFileTail(ledgerPath(), offset, tail);
            std::error_code ec;
            fs::remove(pendingPath(), ec);
        } catch (...) {
            std::error_code ec;
            fs::remove(pendingPath(), ec);
            m_canonical = false;  // whatever the file holds now, the next group rewrites it whole
            throw;
        }
        m_size = offset + tail.size();
        // What is kept in memory follows the file.
        if (m_entriesRead) {
            for (auto& entry : added) m_entries.push_back(std::move(entry));
        } else {
            m_text.resize(offset);
            m_text += tail;
        }
    }
    for (const auto& [id, file] : updates) m_ids.insert(id);
    m_lastId = updates.back().first;
}

bool recordAppliedUpdate(Json& ledger, int id, const std::string& gfile) {
    try {
        if (!ledger.is_array()) return false;
        ledger.push_back(ledgerEntry(id, gfile));
        try {
            platform::writeFileAtomic(ledgerPath(), ledgerText(ledger));
        } catch (...) {
            // Takes the entry back out so the caller's ledger matches the file; the rethrow
            // becomes false in the outer handler.
            ledger.erase(ledger.size() - 1);
            throw;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool recordAppliedUpdate(int id, const std::string& gfile) {
    try {
        Json ledger = parseJson(platform::readTextFile(ledgerPath()));
        return recordAppliedUpdate(ledger, id, gfile);
    } catch (...) {
        return false;
    }
}

fs::path ledgerPath() { return platform::dataFolder() / store::records::kLedger; }

bool parseId(const Json& value, int& out) {
    const auto v = parseInt32(jsonValueText(value));
    if (!v) return false;
    out = *v;
    return true;
}

bool isUsableListId(const Json& value, int& out) {
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        // Checked before narrowing to int. An unsigned number of 2^63 or more turns negative as
        // int64_t and is refused here too.
        if (number < 0 || number > INT_MAX) return false;
        out = static_cast<int>(number);
        return true;
    }
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    // Refuses signs, blanks and fractions, such as "+5" or "1.0", before parsing; leading zeros
    // pass, and the range is left to parseId.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return parseId(value, out) && out >= 0;
}

int lastEntryId(const Json& entries) {
    try {
        if (!entries.is_array() || entries.empty()) return -1;
        // Position decides, not size: ids 5, 9, 7 give 7.
        const Json& last = entries.back();
        if (!last.is_object()) return -1;
        auto it = last.find("id");
        if (it == last.end()) return -1;
        return parseInt32(jsonValueText(*it)).value_or(-1);
    } catch (...) {
        return -1;
    }
}

int lastReadableId(const Json& entries) {
    if (!entries.is_array()) return -1;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->is_object()) continue;
        auto id = it->find("id");
        int value = 0;
        if (id != it->end() && parseId(*id, value)) return value;
    }
    return -1;
}

int lastIdOf(const std::string& jsonString) {
    auto parsed = tryParseJson(jsonString);
    return parsed ? lastEntryId(*parsed) : -1;
}

// An unreadable list counts as -1, so it is never greater, and any list ending in id 0 or above
// beats it.
bool isLastIdGreater(const std::string& json1, const std::string& json2) { return lastIdOf(json1) > lastIdOf(json2); }

Json loadLedger() {
    Json ledger = parseJson(platform::readTextFile(ledgerPath()));
    // An object is let through, but isUpdateApplied finds nothing in it and recordAppliedUpdate
    // refuses it.
    if (!ledger.is_array() && !ledger.is_object())
        throw InvalidTypeError("The applied-updates ledger is not a JSON array");
    return ledger;
}

bool isUpdateApplied(const Json& ledger, int id) {
    if (!ledger.is_array()) return false;
    // Scans the elements on each call, where UpdateLedger::contains looks in a set built once.
    for (const auto& element : ledger) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        int value = 0;
        if (it != element.end() && parseId(*it, value) && value == id) return true;
    }
    return false;
}

}  // namespace vorn::update
