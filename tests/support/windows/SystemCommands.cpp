/*
 * Gives the Windows command texts that tests expect from the platform layer.
 */
#include "support/SystemCommands.h"

namespace vorn::test {

const std::string kFlushDnsCommand = "ipconfig /flushdns";
const std::string kDnsSetterPrefix = "SetDNSServerSearchOrder ";
const std::string kOpenerPrefix = "shell open ";

}  // namespace vorn::test
