/*
 * Skips the descriptor-limit case at once, so that test reports still list it with the reason.
 */
#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(CommandService, AcceptFailuresBackOff) {
    GTEST_SKIP()
        << "needs a process descriptor limit to fill (POSIX setrlimit); Windows has no such per-process limit, "
           "the back-off itself is the same code (Linux runs this test)";
}

}  // namespace
}  // namespace vorn
