/*
 * Hex-encodes the 64-byte digest to 128 digits and keeps 20, which cover its first ten bytes.
 */
#include "platform/MachineId.h"

#include "common/Text.h"
#include "platform/Crypto.h"
#include "platform/MachineInfo.h"

namespace vorn::platform {

std::string machineId() {
    const auto mac = hmacSha512(processorName(), volumeSerialText());
    return hexLower(mac.data(), mac.size()).substr(0, 20);
}

}  // namespace vorn::platform
