/*
 * Keeps the test's name present on Windows as a skip whose message says where HTTPS is checked
 * instead.
 */
#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Tls, UntrustedCertificatesAreRefused) {
    GTEST_SKIP()
        << "the Windows build has no TLS server of its own (Schannel is a client here); "
           "the test windows.tls_trusted_through_the_store (tests/windows/tls.sh) checks HTTPS against a loopback "
           "server, refused and then trusted through the Windows store";
}

}  // namespace
}  // namespace vorn
