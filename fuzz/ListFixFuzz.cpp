// The list-fix list and its ledger: the input is the list, a zero byte, then the ledger.
#include <string>

#include "FuzzSupport.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "startup/ListFixLedger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto cut = text.find('\0');
    // Without a zero byte, `cut` is npos: the whole text is the list and the ledger becomes an
    // empty array.
    const std::string list = text.substr(0, cut);
    const std::string ledgerText = cut == std::string::npos ? std::string("[]") : text.substr(cut + 1);
    auto& scratch = fuzz::Scratch::get();
    const auto ledger = platform::dataFolder() / "vorn.listFix";
    // Stored exactly as given, so malformed ledgers are tried too.
    platform::writeFileAtomic(ledger, ledgerText);
    if (const auto fix = startup::firstMissingFix(list, ledger)) {
        try {
            startup::recordFix(ledger, fix->id);
            // After recording, the next missing fix may be another one or none; the same id again
            // would mean it is repeated on every pass.
            const auto next = startup::firstMissingFix(list, ledger);
            fuzz::check(!next || next->id != fix->id, "a recorded fix is handed out again");
        } catch (const std::exception&) {
            // A failed check aborts instead of throwing, so this handler cannot hide one.
            fuzz::check(platform::readFileBytes(ledger) == ledgerText, "a failed record changed the ledger");
        }
    }
    scratch.checkAndReset();
    return 0;
}
