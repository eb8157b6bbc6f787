#pragma once
// The event log "vorn/vorn.log": one line per caught error, appended, in the 8-bit code page.
#include <ctime>
#include <string>

namespace vorn {

class TCreateLog {
public:
    // Appends "[dd/mm/yyyy - hh:nn:ss] - ALog - [AInfoExtra]" and CR LF. Raises IoError when the
    // log cannot be opened or written. Returns empty text.
    static std::string GeraLOG(const std::string& ALog, const std::string& AInfoExtra);
    // The line (without CR LF) for the given local time.
    static std::string FormatLine(const std::string& ALog, const std::string& AInfoExtra, const std::tm& date,
                                  const std::tm& time);
};

}  // namespace vorn
