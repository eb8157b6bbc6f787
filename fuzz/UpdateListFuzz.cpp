// The update list and the applied-updates ledger.
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/Error.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "update/UpdateLedger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The launcher's reading (a fast path for plain texts) gives what the general parser gives.
    {
        const Json general = Json::parse(text, nullptr, false);
        const auto ours = tryParseJson(text);
        if (ours)
            fuzz::check(!general.is_discarded() && ours->dump() == general.dump(), "a reading the parser differs from");
    }
    if (auto list = tryParseJson(text); list && list->is_array()) {
        for (const auto& entry : *list) {
            if (!entry.is_object()) continue;
            auto id = entry.find("id");
            int value = -1;
            if (id != entry.end() && update::isUsableListId(*id, value))
                fuzz::check(value >= 0, "a usable id below zero");
        }
        (void)update::lastEntryId(*list);
        (void)update::isUpdateApplied(*list, 5);
        // Signing a list sets one member in each object and changes nothing else.
        try {
            const std::vector<std::optional<std::string>> hashes(list->size(), std::string("ab"));
            const Json withHashes = parseJson(withStringMembers(text, "sha256", hashes));
            fuzz::check(withHashes.size() == list->size(), "setting members changed the array");
            for (size_t i = 0; i < list->size(); ++i) {
                Json expected = (*list)[i];
                expected["sha256"] = "ab";
                fuzz::check(withHashes[i] == expected, "setting a member changed another");
            }
        } catch (const ConvertError&) {
            // an element that is not an object
        }
    }
    (void)update::lastIdOf(text);
    (void)update::isLastIdGreater(text, "[{\"id\":3}]");

    // The same bytes as the ledger: recording either appends exactly one entry or leaves the
    // file byte for byte as it was.
    auto& scratch = fuzz::Scratch::get();
    platform::writeFileAtomic(update::ledgerPath(), text);
    try {
        (void)update::loadLedger();
    } catch (const std::exception&) {
    }
    if (update::recordAppliedUpdate(7, "x.grf")) {
        const Json after = parseJson(platform::readTextFile(update::ledgerPath()));
        fuzz::check(after.is_array() && !after.empty() && update::lastEntryId(after) == 7,
                    "the recorded entry is not last");
    } else {
        fuzz::check(platform::readFileBytes(update::ledgerPath()) == text, "a refused record changed the ledger");
    }
    scratch.checkAndReset();
    return 0;
}
