#include "store/EventLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/Error.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Time.h"

namespace vorn::store {

namespace {

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    platform::localTime(now, tm);
    return tm;
}

}  // namespace

std::string EventLog::formatLine(const std::string& message, const std::string& detail, const std::tm& date,
                                 const std::tm& time) {
    char stamp[64];
    // tm counts months from 0 and years from 1900, so tm_mon 0 and tm_year 100 print as 01 and
    // 2000.
    std::snprintf(stamp, sizeof(stamp), "[%02d/%02d/%04d - %02d:%02d:%02d] - ", date.tm_mday, date.tm_mon + 1,
                  date.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec);
    return stamp + message + " - [" + detail + "]";
}

std::string EventLog::append(const std::string& message, const std::string& detail) {
    const auto path = platform::dataFolder() / "vorn.log";
    const std::tm date = localNow();
    const std::tm time = localNow();
    const std::string line = platform::toCodePage(formatLine(message, detail, date, time)) + "\r\n";
    // Binary mode keeps the CR LF exactly as built above.
    std::FILE* f = platform::openStdioFile(path, "ab");
    if (!f) throw IoError("Cannot open log file \"" + platform::pathText(path) + "\": " + std::strerror(errno));
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // The close runs even after a failed write, and its result counts because buffered bytes may
    // reach the disk only then.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) throw IoError("Cannot write log file \"" + platform::pathText(path) + "\"");
    return {};
}

bool EventLog::note(const std::string& message, const std::string& detail) noexcept {
    try {
        append(message, detail);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vorn::store
