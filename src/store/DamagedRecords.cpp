#include "store/DamagedRecords.h"

#include "common/Error.h"
#include "platform/Paths.h"
#include "store/EventLog.h"

namespace vorn::store {

namespace fs = std::filesystem;

fs::path damagedPathOf(const fs::path& record) {
    fs::path aside = record;
    aside += ".damaged";
    return aside;
}

void setAsideDamaged(const fs::path& record, const std::string& why) {
    const fs::path aside = damagedPathOf(record);
    std::error_code ec;
    fs::remove_all(aside, ec);
    fs::rename(record, aside, ec);
    if (ec) {
        std::error_code removed;
        fs::remove_all(record, removed);
        if (removed)
            throw IoError("Cannot move the damaged record \"" + platform::pathText(record) +
                          "\" aside: " + ec.message());
    }
    EventLog::note("\"" + platform::pathText(record.filename()) + "\" could not be used (" + why +
                       ") and was kept as \"" + platform::pathText(aside.filename()) + "\"",
                   platform::pathText(record));
}

}  // namespace vorn::store
