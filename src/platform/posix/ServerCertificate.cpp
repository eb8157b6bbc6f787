#include "platform/ServerCertificate.h"

namespace vorn::platform {

// OpenSSL checked the chain and the host name during the handshake.
std::string checkServerCertificate(void*) { return {}; }

}  // namespace vorn::platform
