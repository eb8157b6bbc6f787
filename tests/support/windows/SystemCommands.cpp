#include "support/SystemCommands.h"

namespace vorn::test {

const std::string kFlushDnsCommand = "ipconfig /flushdns";
const std::string kDnsSetterPrefix = "SetDNSServerSearchOrder ";

}  // namespace vorn::test
