#pragma once
// The event log "vorn/vorn.log": one line per caught error, appended, in the 8-bit code page.
#include <ctime>
#include <string>

namespace vorn::store {

class EventLog {
public:
    // Appends "[dd/mm/yyyy - hh:nn:ss] - message - [detail]" and CR LF. Raises IoError when the
    // log cannot be opened or written. Returns empty text.
    static std::string append(const std::string& message, const std::string& detail);
    // The same where the line accompanies a failure being handled: a log that cannot be written
    // (a full disk, a folder in its place) never takes the place of the failure it records.
    // False when the line could not be written.
    static bool note(const std::string& message, const std::string& detail) noexcept;
    // The line (without CR LF) for the given local time.
    static std::string formatLine(const std::string& message, const std::string& detail, const std::tm& date,
                                  const std::tm& time);
};

}  // namespace vorn::store
