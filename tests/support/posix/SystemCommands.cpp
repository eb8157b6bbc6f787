/*
 * Gives the Linux command texts that tests expect from the platform layer.
 */
#include "support/SystemCommands.h"

namespace vorn::test {

const std::string kFlushDnsCommand = "resolvectl flush-caches";
const std::string kDnsSetterPrefix = "resolvectl dns ";
const std::string kOpenerPrefix = "xdg-open ";

}  // namespace vorn::test
