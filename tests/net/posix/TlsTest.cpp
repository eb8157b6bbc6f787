/*
 * Starts an HTTPS server on the loopback address with a certificate made on the spot and expects
 * PatchServerApi::fetchStyle to raise a TransportError that mentions the certificate, with no
 * style file stored. The certificate comes from the openssl program, which the shell must be able
 * to find.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "api/PatchServerApi.h"
#include "common/Error.h"
#include "net/HttpClient.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

// An HTTPS server on 127.0.0.1 with a self-signed certificate: the launcher must refuse it.
TEST(Tls, UntrustedCertificatesAreRefused) {
    test::TempInstall install;
    test::TempDir dir;
    const std::string cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/get-style",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("STYLE", "text/plain"); });
    // Binding first makes the port known before the thread starts serving.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port);
    try {
        api::PatchServerApi::fetchStyle(url);
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(install.exists("vorn/vorn.style"));
    // listen_after_bind blocks until the server stops, so the join must come second.
    server.stop();
    thread.join();
}

}  // namespace
}  // namespace vorn
