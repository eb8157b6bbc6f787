#pragma once
// A second look at an HTTPS server's certificate, once the connection is up and before a request
// goes out on it. On Windows the TLS library (Schannel) leaves the check to the system inside the
// handshake, and some systems that run Windows programs skip it there; the check is then made
// here against the system's trusted roots and the server's name. Elsewhere the TLS library has
// already checked chain and name. On both, a certificate without a subject alternative name
// (one that names its host only in its subject's common name) is refused.
#include <string>

namespace vorn::platform {

// `curlHandle`: the transfer's curl handle, connected. Returns an empty text when the
// connection is not TLS or its certificate is trusted for the host, else the reason (which
// names the certificate).
std::string checkServerCertificate(void* curlHandle);

}  // namespace vorn::platform
