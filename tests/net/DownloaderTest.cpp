/*
 * Checks the downloader's text and path helpers as plain functions, then runs real transfers
 * against an HTTP server inside the test process. Those tests register handlers, start the server,
 * download into a temporary folder, and compare the files on disk with the bytes the handlers
 * sent. Progress comes back through a JobContext callback that collects the reports for later
 * checks. Handlers run on the server's threads, so the flags and counters they share with a test
 * body or callback are atomic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/Error.h"
#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::LoopbackServer;
using test::TempDir;

// The unit is chosen before rounding: 1048575 is still below 1 MB, so it is divided by 1024 to
// 1023.999 and prints as "1024 KB", not "1 MB". At most two decimals are kept and trailing zeros
// dropped: 1025 gives 1.00098 and prints "1 KB", 1234567 gives 1.177 and prints "1.18 MB".
// Negative sizes pass through as bytes, which is how an unknown length gets its text.
TEST(Downloader, SizeTexts) {
    struct Case {
        // Must be 64 bits wide: 5LL << 30 is 5368709120, beyond what a 32-bit integer holds.
        int64_t size;
        const char* text;
    } cases[] = {{1536, "1.5 KB"},     {1048576, "1 MB"},      {1023, "1023 Bytes"}, {5LL << 30, "5 GB"},
                 {0, "0 Bytes"},       {-1, "-1 Bytes"},       {1024, "1 KB"},       {1025, "1 KB"},
                 {1048575, "1024 KB"}, {1610612736, "1.5 GB"}, {1234567, "1.18 MB"}};
    for (const auto& c : cases) EXPECT_EQ(net::Downloader::formatFileSize(c.size), c.text) << c.size;
}

// Exact halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38, 1/200
// is 0.5 and gives 0. A length of zero or below has no percentage, so -1 stands for unknown and
// nothing is divided by zero.
TEST(Downloader, PercentagesRoundHalfToEven) {
    struct Case {
        int64_t length, read;
        int status;
    } cases[] = {{8, 1, 12}, {8, 3, 38}, {8, 5, 62}, {8, 8, 100}, {200, 1, 0}, {-1, 100, -1}, {0, 5, -1}};
    for (const auto& c : cases) {
        const net::TransferProgress p = net::Downloader::progressOf(c.length, c.read);
        EXPECT_EQ(p.percent, c.status) << c.read << "/" << c.length;
        EXPECT_EQ(p.received, c.read);
    }
    // The size text describes the announced length, not the bytes read: with 100 bytes received it
    // still shows -1.
    EXPECT_EQ(net::Downloader::progressOf(-1, 100).sizeText, "-1 Bytes");
}

// Only the last extension of the last path component is replaced, so "a.b.c" keeps its ".b" and
// the dot in the folder "dir.d" does not count. A name without an extension gets the new one
// appended.
TEST(Downloader, DestinationRule) {
    EXPECT_EQ(net::Downloader::changeFileExtension("fileFix", ".zip"), "fileFix.zip");
    EXPECT_EQ(net::Downloader::changeFileExtension("fileFix.tmp", ".zip"), "fileFix.zip");
    EXPECT_EQ(net::Downloader::changeFileExtension("dir.d/file", ".zip"), "dir.d/file.zip");
    EXPECT_EQ(net::Downloader::changeFileExtension("a.b.c", ".zip"), "a.b.zip");
}

// googletest builds a new fixture for each test, so files and handlers from one test are not seen
// by another.
class DownloadFileTest : public ::testing::Test {
protected:
    TempDir dir;
    LoopbackServer server;
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
};

TEST_F(DownloadFileTest, WritesTheBodyAndReportsProgress) {
    const std::string big(300000, 'q');
    server.http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    server.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not found page", "text/html");
    });
    server.start();

    std::vector<int> statuses;
    std::string lastSize;
    const JobContext progress([&](const JobReport& r) {
        const auto* p = r.eventAs<net::TransferProgress>();
        // ASSERT_NE leaves only this callback, not the test; it also keeps the null pointer from
        // being read below.
        ASSERT_NE(p, nullptr);
        statuses.push_back(p->percent);
        lastSize = p->sizeText;
    });
    // The third argument replaces the extension of the destination, so the body must land in
    // big.bin and no big.tmp may remain.
    const auto done = net::Downloader::download(server.url() + "/big", path("big.tmp"), ".bin", progress);
    ASSERT_TRUE(done) << done.reason();
    EXPECT_EQ(done.value().size, static_cast<int64_t>(big.size()));
    // The bytes stored and the length announced agree here because the body travels uncompressed.
    EXPECT_EQ(done.value().contentLength, static_cast<int64_t>(big.size()));
    EXPECT_EQ(test::readBytes(path("big.bin")), big);
    EXPECT_FALSE(std::filesystem::exists(path("big.tmp")));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), 100);
    // Equal neighbours are allowed, since several reports may fall within the same percent; a step
    // backwards is not.
    EXPECT_TRUE(std::is_sorted(statuses.begin(), statuses.end()));
    // 300000 / 1024 is 292.969, rounded to two decimals.
    EXPECT_EQ(lastSize, "292.97 KB");
    EXPECT_EQ(server.last().header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 "
              "Safari/537.36");
    EXPECT_EQ(server.last().header("Accept-Encoding"), "gzip, deflate");
}

// An error answer, a broken transfer or a refused connection is a failed download: the file that
// was there before stays byte for byte, and nothing of the answer is kept.
TEST_F(DownloadFileTest, FailuresKeepTheExistingFileAndLeaveNothingBehind) {
    server.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not found page", "text/html");
    });
    server.http().Get("/empty-error", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server.http().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        // Announces 100000 bytes under a success status but sends only 10. The second call comes
        // with offset 10 and returns false, so the failure can be noticed only from the missing
        // bytes.
        res.set_content_provider(100000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // drop the connection after the first piece
                                     sink.write("0123456789", 10);
                                     return true;
                                 });
    });
    server.start();
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x";
    for (const std::string& url : std::vector<std::string>{server.url() + "/missing", server.url() + "/empty-error",
                                                           server.url() + "/broken", closed}) {
        // Written anew for each address, so one case cannot affect the check of the next.
        test::writeBytes(path("data.grf"), "the installation's archive");
        const auto done = net::Downloader::download(url, path("data.grf"));
        EXPECT_FALSE(done) << url;
        EXPECT_FALSE(done.reason().empty());
        EXPECT_EQ(test::readBytes(path("data.grf")), "the installation's archive") << url;
        EXPECT_FALSE(std::filesystem::exists(path("data.grf.part"))) << url;
        if (url.find("missing") != std::string::npos) {
            EXPECT_NE(done.reason().find("404"), std::string::npos) << done.reason();
        }
    }
}

TEST_F(DownloadFileTest, UnknownLengthGivesMinusOneAndGzipIsDecoded) {
    const std::string text(100000, 'g');
    server.http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked answer carries no Content-Length, so the total stays unknown for the whole
        // transfer. The provider is called with a growing offset, sends ten pieces of 10000 bytes,
        // and ends the body with done() at offset 100000.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset < text.size())
                sink.write(text.data() + offset, std::min<size_t>(10000, text.size() - offset));
            else
                sink.done();
            return true;
        });
    });
    server.http().Get("/gz", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(test::gzipCompress(text), "application/octet-stream");
    });
    server.start();
    std::vector<std::pair<int, std::string>> events;
    const JobContext progress([&](const JobReport& r) {
        if (const auto* p = r.eventAs<net::TransferProgress>()) events.emplace_back(p->percent, p->sizeText);
    });
    ASSERT_TRUE(net::Downloader::download(server.url() + "/chunked", path("c.bin"), {}, progress));
    ASSERT_FALSE(events.empty());
    for (const auto& [s, size] : events) {
        EXPECT_EQ(s, -1);
        EXPECT_EQ(size, "-1 Bytes");
    }
    EXPECT_EQ(test::readBytes(path("c.bin")), text);
    ASSERT_TRUE(net::Downloader::download(server.url() + "/gz", path("g.bin")));
    EXPECT_EQ(test::readBytes(path("g.bin")), text);
}

// A local file problem is raised as IoError, unlike the server and connection failures above,
// which come back as a result carrying a reason.
TEST_F(DownloadFileTest, ADestinationThatCannotBeCreatedRaises) {
    server.http().Get("/x",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    server.start();
    EXPECT_THROW((void)net::Downloader::download(server.url() + "/x", path("no/such/folder/f.bin")), IoError);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A file whose first answer breaks off half-way, then is served whole with ranges (as a real
// server that hiccups): the resumable download reports that it waits, logs the failure, and the
// next attempt continues the part instead of starting over. An error answer is not tried again.
TEST_F(DownloadFileTest, AFailureOnTheWayIsTriedAgainAndContinuesThePart) {
    test::TempInstall install;  // the event log
    const std::string body(200000, 'r');
    std::atomic<int> answers{0};
    std::atomic<bool> rangeAsked{false};
    server.http().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        // Both answers carry the same validator, which ties the kept part to the file when the
        // download continues.
        res.set_header("ETag", "\"v1\"");
        // The counter is raised as it is tested, so only the first request gets the broken answer.
        if (answers++ == 0) {
            // Half of it, then the connection breaks.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [&](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends bytes 0 to 99999; the next arrives
                                         // with offset 100000, half of the body, and breaks the
                                         // connection.
                                         if (offset >= body.size() / 2) return false;
                                         return sink.write(body.data(), body.size() / 2);
                                     });
            return;
        }
        rangeAsked = req.has_header("Range");
        res.set_content(body, "application/octet-stream");
    });
    server.http().Get("/gone", [&](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();
    std::vector<net::TransferProgress> seen;
    const JobContext watching([&](const JobReport& r) {
        if (const auto* p = r.eventAs<net::TransferProgress>()) seen.push_back(*p);
    });
    const net::RetryPolicy quick{3, std::chrono::milliseconds(0)};
    const auto done = net::Downloader::downloadResumable(server.url() + "/file", path("f.bin"), watching, quick);
    ASSERT_TRUE(done) << done.reason();
    EXPECT_EQ(test::readBytes(dir.path() / "f.bin"), body);
    // One broken answer and one that completes the file; a third would mean a needless attempt.
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(rangeAsked) << "the second attempt continues the part";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& p) { return p.waiting && p.retry == 1; }));
    EXPECT_NE(install.read("vorn/vorn.log").find("A download failed on the way"), std::string::npos);

    answers = 0;
    const auto gone = net::Downloader::downloadResumable(server.url() + "/gone", path("g.bin"), watching, quick);
    EXPECT_FALSE(gone);
    EXPECT_EQ(answers, 0) << "the handler for /file was not asked";
}

// A server that goes silent is reported as such within seconds, while the transfer still waits.
TEST_F(DownloadFileTest, ASilentServerIsReportedWhileTheTransferWaits) {
    const std::string body(100000, 's');
    // Links the two sides: the progress callback sets it, and the handler holds back the second
    // half until then.
    std::atomic<bool> release{false};
    server.http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The wait is bounded at 3000 turns of 10 ms, about 30 s, so
                                     // the handler ends even if no waiting report comes. The body
                                     // would then still be completed, and the check of waitingSeen
                                     // is what fails the test.
                                     if (offset > 0)
                                         for (int i = 0; i < 3000 && !release; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     // The first call sends 50000 bytes at once, the second the
                                     // remaining 50000 after the silence.
                                     const size_t n = offset == 0 ? body.size() / 2 : body.size() - offset;
                                     return sink.write(body.data() + offset, n);
                                 });
    });
    server.start();
    std::atomic<bool> waitingSeen{false};
    const JobContext watching([&](const JobReport& r) {
        if (const auto* p = r.eventAs<net::TransferProgress>(); p && p->waiting) {
            waitingSeen = true;
            release = true;  // the server speaks again once the launcher said it waits
        }
    });
    const auto done = net::Downloader::downloadResumable(server.url() + "/slow", path("s.bin"), watching);
    ASSERT_TRUE(done) << done.reason();
    EXPECT_TRUE(waitingSeen);
    EXPECT_EQ(test::readBytes(dir.path() / "s.bin"), body);
}

}  // namespace
}  // namespace vorn
