/*
 * Reports the nginx test as skipped on Windows instead of leaving it out.
 */
#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Nginx, PrepareAndUpdateGoThroughNginxInFrontOfTheReferenceServer) {
    GTEST_SKIP() << "nginx in front of vorn-tool serve is a Linux deployment; the Linux suite runs it";
}

}  // namespace
}  // namespace vorn
