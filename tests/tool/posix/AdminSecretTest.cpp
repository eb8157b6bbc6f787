// The admin endpoint's secret is its owner's alone from its first byte, and one that other users
// of the machine can read is refused, by serve and by site check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Files.h"
#include "support/Interactive.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(AdminSecret, PrivateFromItsFirstByte) {
    test::TempDir dir;
    // The temporary file is flushed before it is renamed into place: its mode then is the file's.
    std::vector<mode_t> modes;
    platform::setDiskFlushObserver([&](const fs::path& flushed) {
        struct stat st {};
        if (::stat(flushed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) modes.push_back(st.st_mode & 0777);
    });
    platform::writePrivateFileAtomic(dir.path() / "secret", "s3cret\n");
    platform::setDiskFlushObserver({});
    ASSERT_FALSE(modes.empty());
    for (mode_t mode : modes) EXPECT_EQ(mode, 0600u);
    EXPECT_FALSE(platform::isReadableByOthers(dir.path() / "secret"));
    EXPECT_EQ(test::readBytes(dir.path() / "secret"), "s3cret\n");
}

TEST(AdminSecret, ASecretOthersCanReadIsRefused) {
    test::TempDir dir;
    const fs::path site = dir.path() / "site";
    ASSERT_EQ(test::runTool({"site", "init", site.string()}).status, 0);
    test::writeBytes(site / ".admin-secret", std::string(64, 'a') + "\n");
    fs::permissions(site / ".admin-secret",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const auto served = test::runTool(
        {"serve", site.string(), "--host", "127.0.0.1", "--port", "0", "--channel-port", "0", "--admin-port", "0"});
    EXPECT_EQ(served.status, 1);
    EXPECT_NE(served.err.find("can be read by other users of this machine"), std::string::npos) << served.err;
    EXPECT_NE(served.err.find("chmod 600"), std::string::npos) << served.err;
    const auto checked = test::runTool({"site", "check", site.string()});
    EXPECT_NE(checked.out.find("problem: " + (site / ".admin-secret").string() + " can be read by other users"),
              std::string::npos)
        << checked.out;
}

}  // namespace
}  // namespace vorn
