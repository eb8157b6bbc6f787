#include "platform/ServerCertificate.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>

namespace vorn::platform {

// OpenSSL checked the chain and the host name during the handshake. A certificate that names
// its host only in its subject (no subject alternative name) passed that check by the old rule
// curl still applies; such certificates have not been issued for years and are refused here.
std::string checkServerCertificate(void* handle) {
    CURL* curl = static_cast<CURL*>(handle);
    char* scheme = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme || ::strcasecmp(scheme, "https") != 0)
        return {};
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session || !session->internals ||
        session->backend != CURLSSLBACKEND_OPENSSL)
        return "The server's certificate could not be read";
    X509* certificate = SSL_get1_peer_certificate(static_cast<SSL*>(session->internals));
    if (!certificate) return "The server sent no certificate";
    const bool named = X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1) >= 0;
    X509_free(certificate);
    if (!named) return "The server's certificate names no host in a subject alternative name";
    return {};
}

}  // namespace vorn::platform
