#include "update/UpdateLedger.h"

#include <climits>
#include <cstdint>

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
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// The ledger's whole text: the array indented by four blanks, CR LF line ends and one at the
// end, in the 8-bit code page.
std::string ledgerText(const Json& ledger) {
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
        if (c == '\n') indented += "    ";
    }
    return platform::toCodePage(withCrLf(indented));
}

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
    const std::string bytes = platform::readFileBytes(ledgerPath());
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
    return ledger;
}

void UpdateLedger::rewriteWhole() {
    const std::string text = ledgerText(m_entries);
    platform::writeFileAtomic(ledgerPath(), text);
    m_canonical = !m_entries.empty();
    m_size = text.size();
}

void UpdateLedger::append(const std::vector<std::pair<int, std::string>>& updates) {
    if (updates.empty()) return;
    const size_t before = m_entries.size();
    try {
        if (!m_canonical) {
            // A ledger in another layout (or empty) is rewritten whole once, in the layout the
            // next groups extend.
            for (const auto& [id, file] : updates) m_entries.push_back(ledgerEntry(id, file));
            rewriteWhole();
        } else {
            std::string tail;
            for (const auto& [id, file] : updates) {
                Json entry = ledgerEntry(id, file);
                tail += ",\r\n" + elementText(entry);
                m_entries.push_back(std::move(entry));
            }
            tail += kClosing;
            const uint64_t offset = m_size - kClosing.size();
            platform::writeFileAtomic(pendingPath(), std::to_string(offset) + "\n" + tail);
            platform::rewriteFileTail(ledgerPath(), offset, tail);
            m_size = offset + tail.size();
            std::error_code ec;
            fs::remove(pendingPath(), ec);
        }
    } catch (...) {
        std::error_code ec;
        fs::remove(pendingPath(), ec);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(before), m_entries.end());
        m_canonical = false;  // whatever the file holds now, the next group rewrites it whole
        throw;
    }
    for (const auto& [id, file] : updates) m_ids.insert(id);
}

bool recordAppliedUpdate(Json& ledger, int id, const std::string& gfile) {
    try {
        if (!ledger.is_array()) return false;
        ledger.push_back(ledgerEntry(id, gfile));
        try {
            platform::writeFileAtomic(ledgerPath(), ledgerText(ledger));
        } catch (...) {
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
        if (number < 0 || number > INT_MAX) return false;
        out = static_cast<int>(number);
        return true;
    }
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return parseId(value, out) && out >= 0;
}

int lastEntryId(const Json& entries) {
    try {
        if (!entries.is_array() || entries.empty()) return -1;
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

bool isLastIdGreater(const std::string& json1, const std::string& json2) { return lastIdOf(json1) > lastIdOf(json2); }

Json loadLedger() {
    Json ledger = parseJson(platform::readTextFile(ledgerPath()));
    if (!ledger.is_array() && !ledger.is_object())
        throw InvalidTypeError("The applied-updates ledger is not a JSON array");
    return ledger;
}

bool isUpdateApplied(const Json& ledger, int id) {
    if (!ledger.is_array()) return false;
    for (const auto& element : ledger) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        int value = 0;
        if (it != element.end() && parseId(*it, value) && value == id) return true;
    }
    return false;
}

}  // namespace vorn::update
