#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "api/PatchServerApi.h"
#include "common/Error.h"
#include "net/HttpClient.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// An HTTPS server on 127.0.0.1 with a self-signed certificate made for the test (`extra`: more
// arguments of `openssl req`), serving "/get-style".
class TlsServer {
public:
    TlsServer(const fs::path& dir, const std::string& subject, const std::string& extra)
        : cert((dir / "cert.pem").string()), key((dir / "key.pem").string()) {
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj " + subject + " " + extra +
                                " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
        made = std::system(cmd.c_str()) == 0;
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server->Get("/get-style",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("STYLE", "text/plain"); });
        port = server->bind_to_any_port("127.0.0.1");
        // Bound and listening: connections wait in the backlog until the loop accepts them.
        thread = std::thread([this] { server->listen_after_bind(); });
    }
    ~TlsServer() {
        server->stop();
        thread.join();
    }
    std::string url(const std::string& host = "localhost") const {
        return "https://" + host + ":" + std::to_string(port);
    }
    std::string cert, key;
    bool made = false;
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread thread;
};

// Trusts only the test's own certificate while it lives.
struct TrustedFor {
    explicit TrustedFor(const std::string& pem) { net::setCertificateAuthorities(pem); }
    ~TrustedFor() { net::setCertificateAuthorities({}); }
};

std::string refusal(const std::string& url) {
    try {
        api::PatchServerApi::fetchStyle(url);
    } catch (const TransportError& e) {
        return e.what();
    }
    return {};
}

// A self-signed certificate the system does not trust: refused.
TEST(Tls, UntrustedCertificatesAreRefused) {
    test::TempInstall install;
    test::TempDir dir;
    TlsServer server(dir.path(), "/CN=127.0.0.1", "-addext subjectAltName=IP:127.0.0.1");
    ASSERT_TRUE(server.made);
    EXPECT_NE(refusal(server.url("127.0.0.1")).find("certificate"), std::string::npos);
    EXPECT_FALSE(install.exists("vorn/vorn.style"));
}

// A trusted certificate is taken for the names in its subject alternative names only: one that
// names its host only in its subject's common name is refused, whatever the TLS library's old
// rule allows.
TEST(Tls, AHostNamedOnlyInTheSubjectIsRefused) {
    test::TempInstall install;
    {
        test::TempDir dir;
        TlsServer named(dir.path(), "/CN=localhost", "-addext subjectAltName=DNS:localhost");
        ASSERT_TRUE(named.made);
        TrustedFor trusted(named.cert);
        EXPECT_EQ(api::PatchServerApi::fetchStyle(named.url()), "STYLE");
    }
    test::TempDir dir;
    TlsServer subjectOnly(dir.path(), "/CN=localhost", "");
    ASSERT_TRUE(subjectOnly.made);
    TrustedFor trusted(subjectOnly.cert);
    const std::string why = refusal(subjectOnly.url());
    EXPECT_NE(why.find("subject alternative name"), std::string::npos) << why;
}

// An https address never ends up on plain http through a redirect.
TEST(Tls, HttpsIsNeverRedirectedToHttp) {
    test::TempInstall install;
    test::LoopbackServer plain;
    plain.http().Get("/bg.png",
                     [](const httplib::Request&, httplib::Response& res) { res.set_content("PICTURE", "image/png"); });
    plain.start();
    test::TempDir dir;
    TlsServer secure(dir.path(), "/CN=localhost", "-addext subjectAltName=DNS:localhost");
    ASSERT_TRUE(secure.made);
    secure.server->Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.url() + "/bg.png");
    });
    secure.server->Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(secure.url() + "/get-style");
    });
    TrustedFor trusted(secure.cert);
    EXPECT_THROW(api::PatchServerApi::fetchImage(secure.url() + "/picture"), TransportError);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(api::PatchServerApi::fetchImage(secure.url() + "/moved"), "STYLE") << "https to https is followed";
}

}  // namespace
}  // namespace vorn
