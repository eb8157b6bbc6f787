// vorn-tool sign site on a disk that fills up part-way, and on a site whose release folder cannot
// be read: nothing is left half signed, and nothing is said to be signed that was not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// Runs vorn-tool with every file it writes limited to `maxFileBytes` (as a disk that has that much
// room left for each file would); its exit status.
int runToolWithFileLimit(const std::vector<std::string>& args, rlim_t maxFileBytes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{maxFileBytes, maxFileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(VORN_TEST_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VORN_TEST_TOOL, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SignSiteFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto key = test::runTool({"sign", "keygen", keys.path().string()});
        ASSERT_EQ(key.status, 0) << key.err;
        keyFile = (keys.path() / "vorn-signing.key").string();
        test::TempDir src;
        writeBytes(src.path() / "a.txt", std::string(3000, 'a'));
        fs::create_directories(site.path() / "update");
        ASSERT_EQ(test::runTool({"pack", (site.path() / "update" / "u1.vorn").string(), src.path().string()}).status,
                  0);
        writeBytes(site.path() / "updatelist.json", R"([{"id":1,"gfile":"u1.vorn","atype":"folder"}])");
        writeBytes(site.path() / "fix" / "1.zip", "FIX ONE");
        writeBytes(site.path() / "listfix.json", R"([{"id":1,"url_fix":"http://x/fix/1.zip"}])");
        ASSERT_EQ(test::runTool({"sign", "site", keyFile, site.path().string()}).status, 0);
        // Changes to sign: the list-fix list's new text is small, the update list's is large (five
        // more updates, each with its hash).
        writeBytes(site.path() / "fix" / "1.zip", "FIX ONE, CHANGED");
        std::string list = R"([{"id":1,"gfile":"u1.vorn","atype":"folder"})";
        for (int id = 2; id <= 6; ++id) {
            const std::string name = "u" + std::to_string(id) + ".vorn";
            ASSERT_EQ(test::runTool({"pack", (site.path() / "update" / name).string(), src.path().string()}).status, 0);
            list += R"(,{"id":)" + std::to_string(id) + R"(,"gfile":")" + name + R"(","atype":"folder"})";
        }
        writeBytes(site.path() / "updatelist.json", list + "]");
    }
    test::TempDir keys, site;
    std::string keyFile;
};

TEST_F(SignSiteFaultsTest, ADiskThatFillsUpPartWayLeavesEveryListWithItsSignature) {
    std::map<std::string, std::string> before;
    for (const char* name : {"updatelist.json", "updatelist.json.sig", "listfix.json", "listfix.json.sig"})
        before[name] = readBytes(site.path() / name);
    // Room for the list-fix list and the signatures, not for the update list.
    EXPECT_NE(runToolWithFileLimit({"sign", "site", keyFile, site.path().string()}, 400), 0);
    for (const auto& [name, bytes] : before) EXPECT_EQ(readBytes(site.path() / name), bytes) << name;
    EXPECT_EQ(test::runTool({"sign", "site", keyFile, site.path().string()}).status, 0) << "with room it signs";
}

TEST_F(SignSiteFaultsTest, AReleaseFolderThatCannotBeReadFailsTheSigning) {
    writeBytes(site.path() / "new-version", "a file where the releases' folder goes");
    const auto result = test::runTool({"sign", "site", keyFile, site.path().string()});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.err.find("new-version"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vorn
