// Resumable downloads: the part and its validator survive a broken transfer, and the next attempt
// continues with a range request when the server allows it, or starts over when it does not.
#include <gtest/gtest.h>

#include <mutex>

#include "common/Error.h"
#include "net/Downloader.h"
#include "support/LoopbackServer.h"
#include "support/PackageServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::LoopbackServer;
using test::PackageServer;
using test::pattern;
using test::TempDir;

class ResumableDownloadTest : public ::testing::Test {
protected:
    bool fetch() {
        const auto done = net::Downloader::downloadResumable(site.url(), file.string());
        if (!done) errors.push_back(done.reason());
        return done.ok();
    }
    TempDir dir;
    PackageServer site;
    std::filesystem::path file = dir.path() / "data.grf";
    std::vector<std::string> errors;
};

TEST_F(ResumableDownloadTest, ABrokenTransferContinuesWhereItStopped) {
    test::writeBytes(file, "the old, complete archive");
    site.breakAfter = 100000;
    EXPECT_FALSE(fetch());
    EXPECT_EQ(test::readBytes(file), "the old, complete archive") << "the target is replaced only when complete";
    // Read before the next attempt, which removes the part. How many bytes arrive before the break
    // is not fixed, so the checks accept 1 to 100000 and the expected range is built from the real
    // size: a part of 60000 bytes must ask for bytes=60000-.
    const auto part = test::readBytes(dir.path() / "data.grf.part");
    ASSERT_GE(part.size(), 1u);
    ASSERT_LE(part.size(), 100000u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both contents.
    EXPECT_TRUE(part == site.content.substr(0, part.size()));

    EXPECT_TRUE(fetch()) << (errors.empty() ? "" : errors.back());
    EXPECT_EQ(site.ranges.back(), "bytes=" + std::to_string(part.size()) + "-");
    EXPECT_TRUE(test::readBytes(file) == site.content);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data.grf.part"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data.grf.part.json"));
}

// A body smaller than kSmallestResumable gets no validator: broken, it leaves nothing behind,
// and the next attempt fetches it whole.
TEST_F(ResumableDownloadTest, ASmallBodyIsFetchedAgainWhole) {
    site.content = pattern(net::Downloader::kSmallestResumable - 1);
    site.breakAfter = 20000;
    EXPECT_FALSE(fetch());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data.grf.part.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data.grf.part"));
    EXPECT_TRUE(fetch()) << (errors.empty() ? "" : errors.back());
    const auto ranges = site.rangesSeen();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges.back(), "") << "asked whole";
    EXPECT_TRUE(test::readBytes(file) == site.content);
}

// Both cases share one server and its changes stay: the second still serves the v2 content, now
// without ranges. Each round breaks a transfer first, applies its change and then expects the full
// current content.
TEST_F(ResumableDownloadTest, AChangedFileOrAServerWithoutRangesStartsOver) {
    struct Case {
        const char* what;
        std::function<void(PackageServer&)> change;
    } cases[] = {
        {"the file changed (another ETag)",
         [](PackageServer& s) {
             s.etag = "\"v2\"";
             s.content = pattern(250000) + "v2";
         }},
        {"ranges are not answered", [](PackageServer& s) { s.allowRanges = false; }},
    };
    for (auto& c : cases) {
        // The second case leaves the content as it was, so without this the file of the first
        // round could pass for its result.
        std::filesystem::remove(file);
        site.breakAfter = 50000;
        EXPECT_FALSE(fetch()) << c.what;
        c.change(site);
        EXPECT_TRUE(fetch()) << c.what;
        const std::string got = test::readBytes(file);
        EXPECT_TRUE(got == site.content) << c.what << ": " << got.size() << " bytes, expected " << site.content.size()
                                         << ", ranges asked: " << site.ranges.back();
    }
}

// The same validator for a file of another length is another file: the part goes, and the next
// attempt fetches the file whole.
TEST_F(ResumableDownloadTest, AContinuationOfAnotherLengthIsRefused) {
    site.breakAfter = 50000;
    EXPECT_FALSE(fetch());
    site.content = pattern(400000);  // the ETag the server gives stays "v1"
    EXPECT_FALSE(fetch());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("a file of another length"), std::string::npos) << errors.back();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data.grf.part"));
    EXPECT_TRUE(fetch()) << errors.back();
    EXPECT_TRUE(test::readBytes(file) == site.content);
}

// A download whose announced length does not fit the free disk space starts nothing.
TEST_F(ResumableDownloadTest, TooLittleSpaceStartsNothing) {
    LoopbackServer huge;
    huge.http().Get("/pkg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size_t{1} << 60, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("x", 1);
                                     return true;
                                 });
    });
    huge.start();
    for (const bool resumable : {true, false}) {
        const std::string url = huge.url() + "/pkg";
        const auto done = resumable ? net::Downloader::downloadResumable(url, file.string())
                                    : net::Downloader::download(url, file.string());
        EXPECT_FALSE(done);
        const std::string error = done.reason();
        EXPECT_NE(error.find("Not enough free disk space"), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::exists(dir.path() / "data.grf.part")
                      ? std::filesystem::file_size(dir.path() / "data.grf.part")
                      : 0u,
                  0u);
    }
}

}  // namespace
}  // namespace vorn
