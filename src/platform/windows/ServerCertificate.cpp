#include "platform/ServerCertificate.h"

#include <windows.h>
#include <curl/curl.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <memory>

#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace {

// Frees the certificate on every way out of the check; ChainFree does the same for the chain.
struct CertificateFree {
    void operator()(const CERT_CONTEXT* c) const { ::CertFreeCertificateContext(c); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* c) const { ::CertFreeCertificateChain(c); }
};

// The effective address is the last one used, so after a redirect this is the host redirected to.
// The url text belongs to curl and is not freed here, unlike the host text from curl_url_get. On
// failure the result is empty.
std::string hostOf(CURL* curl) {
    char* url = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
    CURLU* parts = curl_url();
    std::string host;
    char* text = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
        host = text;
        curl_free(text);
    }
    curl_url_cleanup(parts);
    // An IPv6 literal comes in brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

std::string checkServerCertificate(void* handle) {
    CURL* curl = static_cast<CURL*>(handle);
    char* scheme = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme || ::_stricmp(scheme, "https") != 0)
        return {};
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session || !session->internals ||
        session->backend != CURLSSLBACKEND_SCHANNEL)
        return "The server's certificate could not be read";
    PCCERT_CONTEXT raw = nullptr;
    if (::QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                  &raw) != SEC_E_OK ||
        !raw)
        return "The server's certificate could not be read";
    std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(raw);
    // A certificate that names its host only in its subject passes the system's policy; such
    // certificates have not been issued for years and are refused.
    const CERT_INFO* info = certificate->pCertInfo;
    if (!::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension))
        return "The server's certificate names no host in a subject alternative name";

    // The chain up to a root the system trusts, for server authentication.
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT rawChain = nullptr;
    if (!::CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                   &rawChain) ||
        !rawChain)
        return "The server's certificate chain could not be built: " + win::errorText(::GetLastError());
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(rawChain);

    // The system's TLS policy: a trusted root, dates, usage and the server's name.
    std::wstring host = win::wide(hostOf(curl));
    HTTPSPolicyCallbackData https{};
    https.cbStruct = sizeof(https);
    https.dwAuthType = AUTHTYPE_SERVER;
    https.pwszServerName = host.data();
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof(policyPara);
    policyPara.pvExtraPolicyPara = &https;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara, &status))
        return "The server's certificate could not be checked: " + win::errorText(::GetLastError());
    if (status.dwError != 0) return "The server's certificate is not trusted: " + win::errorText(status.dwError);
    return {};
}

}  // namespace vorn::platform
