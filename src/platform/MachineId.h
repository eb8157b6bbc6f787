#pragma once
// This machine's identifier: the launcher's name on the command channel and the key of the
// sandbox list.
#include <string>

namespace vorn::platform {

// 20 lower-case hexadecimal characters: HMAC-SHA-512 keyed with the processor name over the
// volume serial text.
std::string machineId();

}  // namespace vorn::platform
