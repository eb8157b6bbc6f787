#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Tls, UntrustedCertificatesAreRefused) {
    GTEST_SKIP() << "the Windows build has no TLS server of its own (Schannel is a client here); "
                    "tests/windows/tls.sh checks HTTPS against a loopback server, trusted through the Windows store and not";
}

}  // namespace
}  // namespace vorn
