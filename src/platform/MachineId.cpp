#include "platform/MachineId.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/MachineInfo.h"

namespace vorn::platform {

std::string machineId() {
    const std::string key = processorName();
    const std::string message = volumeSerialText();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len))
        throw Error("HMAC-SHA-512 failed");
    return hexLower(mac, len).substr(0, 20);
}

}  // namespace vorn::platform
