#include "startup/ListFixLedger.h"

#include <algorithm>
#include <set>

#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/DamagedRecords.h"

namespace vorn::startup {

namespace {

Json readLedger(const std::filesystem::path& ledgerFile) {
    if (!platform::fileExists(ledgerFile)) return Json::array();
    Json ledger = parseJson(platform::readTextFile(ledgerFile));
    if (!ledger.is_array()) throw InvalidTypeError("\"" + platform::pathText(ledgerFile) + "\" is not a JSON array");
    return ledger;
}

// The ledger's twin, written after it: "vorn.listFix.copy".
std::filesystem::path twinOf(const std::filesystem::path& ledgerFile) {
    std::filesystem::path twin = ledgerFile;
    twin += ".copy";
    return twin;
}

// Writes the ledger, then its twin with the same bytes.
void writeLedger(const std::filesystem::path& ledgerFile, const std::string& bytes) {
    platform::writeFileAtomic(ledgerFile, bytes);
    platform::writeFileAtomic(twinOf(ledgerFile), bytes);
}

}  // namespace

std::optional<ListFix> firstMissingFix(const std::string& listText, const std::filesystem::path& ledgerFile,
                                       const std::set<int64_t>& skipped) {
    try {
        const auto list = tryParseJson(listText);
        if (!list || !list->is_array()) return std::nullopt;
        std::set<int64_t> known;
        for (const auto& v : readLedger(ledgerFile))
            if (v.is_number_integer()) known.insert(v.get<int64_t>());
        for (const auto& entry : *list) {
            if (!entry.is_object()) continue;
            ListFix fix;
            auto idIt = entry.find("id");
            if (idIt != entry.end() && !idIt->is_null()) {
                if (!parseInt64(jsonValueText(*idIt), fix.id)) continue;
            }
            if (known.count(fix.id) || skipped.count(fix.id)) continue;
            auto url = entry.find("url_fix");
            if (url == entry.end()) continue;
            fix.url = jsonValueText(*url);
            fix.sha256 = api::signed_material::entryHash(entry);
            return fix;
        }
    } catch (...) {
    }
    return std::nullopt;
}

void prepareFixLedger(const std::filesystem::path& ledgerFile) {
    std::error_code ec;
    const auto kind = std::filesystem::symlink_status(ledgerFile, ec);
    if (std::filesystem::exists(kind)) {
        try {
            if (!std::filesystem::is_regular_file(kind)) throw InvalidTypeError("it is not a file");
            readLedger(ledgerFile);
            return;
        } catch (const std::exception& e) {
            store::setAsideDamaged(ledgerFile, e.what());
            // Its twin, when it can be read, holds what was recorded: no fix is installed again
            // over the newer files of later updates.
            try {
                const std::filesystem::path twin = twinOf(ledgerFile);
                if (platform::fileExists(twin)) {
                    readLedger(twin);
                    writeLedger(ledgerFile, platform::readFileBytes(twin));
                    return;
                }
            } catch (const std::exception&) {
            }
        }
    }
    writeLedger(ledgerFile, "[]");
}

void recordFix(const std::filesystem::path& ledgerFile, int64_t id) {
    Json ledger = readLedger(ledgerFile);
    ledger.push_back(id);
    writeLedger(ledgerFile, platform::toCodePage(jsonCompactAscii(ledger) + "\r\n"));
}

int64_t highestRecordedFix(const std::filesystem::path& ledgerFile) {
    try {
        if (!platform::fileExists(ledgerFile)) return -1;
        const auto ids = tryParseJson(platform::readFileBytes(ledgerFile));
        int64_t highest = -1;
        if (ids && ids->is_array())
            for (const auto& id : *ids)
                if (id.is_number_integer()) highest = std::max(highest, id.get<int64_t>());
        return highest;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace vorn::startup
