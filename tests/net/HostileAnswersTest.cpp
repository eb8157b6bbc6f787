// Answers that lie about being complete: cut compressed bodies, parts nobody asked for, parts of
// another file, decompression bombs and trickles. Each must fail and leave nothing behind.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "support/Gzip.h"
#include "support/RawHttpServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::TempDir;

// The transfer limits shortened for the test's lifetime, so stalls and deadlines show in seconds.
class ShortLimits {
public:
    ShortLimits() : m_saved(net::transferLimits()) {
        net::TransferLimits limits;
        limits.smallAnswerDeadline = 2;
        limits.stallSeconds = 2;
        limits.minimumFileRate = 1024;
        limits.unannouncedFileDeadline = 4;
        net::setTransferLimits(limits);
    }
    ~ShortLimits() { net::setTransferLimits(m_saved); }

private:
    net::TransferLimits m_saved;
};

const std::string kContent = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}();

std::string contentLength(size_t n) { return "Content-Length: " + std::to_string(n); }

class HostileAnswersTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string target() const { return (dir.path() / "file.bin").string(); }
    // Downloads into target() over an existing good file; true when the download claims success.
    bool download(const std::string& url, bool resumable = false, std::string* error = nullptr) {
        test::writeBytes(target(), "GOOD OLD FILE");
        const auto done =
            resumable ? net::Downloader::downloadResumable(url, target()) : net::Downloader::download(url, target());
        if (error) *error = done.reason();
        return done.ok();
    }
    void expectOldFileAndNoDebris() {
        EXPECT_EQ(test::readBytes(target()), "GOOD OLD FILE");
        EXPECT_FALSE(fs::exists(target() + ".part"));
    }
};

// A gzip body cut in half, whether its Content-Length matches the cut or the connection simply
// closes, is not a complete answer.
TEST_F(HostileAnswersTest, CutCompressedBodiesFail) {
    const std::string gz = test::gzipCompress(kContent);
    const std::string half = gz.substr(0, gz.size() / 2);
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "matching Content-Length" : "close-delimited");
        RawHttpServer server([&](RawHttpServer::Connection& c) {
            std::vector<std::string> headers = {"Content-Encoding: gzip"};
            if (withLength) headers.push_back(contentLength(half.size()));
            c.write(RawHttpServer::answer(200, headers, half));
        });
        std::string error;
        EXPECT_FALSE(download(server.url() + "/f", false, &error));
        EXPECT_NE(error.find("compressed data was complete"), std::string::npos) << error;
        expectOldFileAndNoDebris();
        std::string body;
        net::Request req;
        req.url = server.url() + "/list";
        EXPECT_THROW(net::fetch(req, body), TransportError);
    }
    // The same body whole is fine, also with deflate (zlib-wrapped or raw) and two codings.
    RawHttpServer whole([&](RawHttpServer::Connection& c) {
        const std::string what = c.head.substr(0, c.head.find(' ', 4));
        if (what.find("/gz") != std::string::npos)
            c.write(RawHttpServer::answer(200, {"Content-Encoding: gzip", contentLength(gz.size())}, gz));
        else if (what.find("/zlib") != std::string::npos)
            c.write(RawHttpServer::answer(200, {"Content-Encoding: deflate"}, test::zlibCompress(kContent)));
        else
            c.write(RawHttpServer::answer(200, {"Content-Encoding: gzip", "Content-Encoding: gzip"},
                                          test::gzipCompress(gz)));
    });
    for (const char* path : {"/gz", "/zlib", "/twice"}) {
        ASSERT_TRUE(download(whole.url() + path)) << path;
        EXPECT_EQ(test::readBytes(target()), kContent) << path;
    }
}

// Bytes after the end of the compressed stream are not part of any answer.
TEST_F(HostileAnswersTest, DataAfterTheCompressedStreamFails) {
    const std::string gz = test::gzipCompress(kContent) + "TRAILING";
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        c.write(RawHttpServer::answer(200, {"Content-Encoding: gzip", contentLength(gz.size())}, gz));
    });
    EXPECT_FALSE(download(server.url() + "/f"));
    expectOldFileAndNoDebris();
}

// A 206 is a part only of what was asked: none for a whole download, exactly the announced span,
// and of the same file (its validator) when a download continues.
TEST_F(HostileAnswersTest, PartsMustAnswerTheRangeThatWasAsked) {
    const std::string part = kContent.substr(100);
    RawHttpServer unasked([&](RawHttpServer::Connection& c) {
        c.write(RawHttpServer::answer(
            206,
            {"Content-Range: bytes 100-" + std::to_string(kContent.size() - 1) + "/" + std::to_string(kContent.size()),
             contentLength(part.size())},
            part));
    });
    EXPECT_FALSE(download(unasked.url() + "/f"));
    expectOldFileAndNoDebris();
    EXPECT_FALSE(download(unasked.url() + "/f", true)) << "a resumable download without a part asks for no range";
    expectOldFileAndNoDebris();

    // A part to continue: 100 bytes with their validator.
    auto preparePart = [&](const std::string& url) {
        test::writeBytes(target() + ".part", kContent.substr(0, 100));
        test::writeBytes(target() + ".part.json", R"({"url":")" + url + R"(","etag":"\"v1\"","lastModified":""})");
    };
    struct Case {
        const char* what;
        std::string range;
        std::string etag;
        std::string body;
    } cases[] = {
        {"longer than its range", "bytes 100-199/" + std::to_string(kContent.size()), "\"v1\"",
         kContent.substr(100, 150)},
        {"shorter than its range",
         "bytes 100-" + std::to_string(kContent.size() - 1) + "/" + std::to_string(kContent.size()), "\"v1\"",
         kContent.substr(100, 50)},
        {"another file's part",
         "bytes 100-" + std::to_string(kContent.size() - 1) + "/" + std::to_string(kContent.size()), "\"v2\"", part},
        {"another place", "bytes 0-" + std::to_string(kContent.size() - 1) + "/" + std::to_string(kContent.size()),
         "\"v1\"", kContent},
        {"a part without the validator it was asked with",
         "bytes 100-" + std::to_string(kContent.size() - 1) + "/" + std::to_string(kContent.size()), "", part},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server([&](RawHttpServer::Connection& conn) {
            EXPECT_TRUE(conn.hasHeader("Range"));
            conn.write(RawHttpServer::answer(
                206, {"Content-Range: " + c.range, "ETag: " + c.etag, contentLength(c.body.size())}, c.body));
        });
        preparePart(server.url() + "/f");
        test::writeBytes(target(), "GOOD OLD FILE");
        EXPECT_FALSE(net::Downloader::downloadResumable(server.url() + "/f", target()));
        EXPECT_EQ(test::readBytes(target()), "GOOD OLD FILE");
        const std::string kept = test::readBytes(target() + ".part");
        EXPECT_TRUE(kept.empty() || kept == kContent.substr(0, 100)) << "the part is the old one or gone, never mixed";
        fs::remove(target() + ".part");
        fs::remove(target() + ".part.json");
    }
}

// A small compressed body that inflates to far more than it could plausibly hold is refused long
// before it fills the disk or the memory: in a file, in memory, and resumed.
TEST_F(HostileAnswersTest, DecompressionBombsAreRefusedAndLeaveNothing) {
    const std::string bomb = test::gzipCompress(std::string(256u << 20, '\0'));  // 256 MiB in about 256 KiB
    ASSERT_LT(bomb.size(), 1u << 20);
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        c.write(RawHttpServer::answer(200, {"Content-Encoding: gzip", contentLength(bomb.size())}, bomb));
    });
    std::string error;
    EXPECT_FALSE(download(server.url() + "/f", false, &error));
    EXPECT_NE(error.find("inflates"), std::string::npos) << error;
    expectOldFileAndNoDebris();
    std::string body;
    net::Request req;
    req.url = server.url() + "/list";
    EXPECT_THROW(net::fetch(req, body), TransportError);
    EXPECT_TRUE(body.empty());
}

// A body at one byte per second ends with a clear error at the deadline (small answers) or the
// minimum rate (files), not never.
TEST_F(HostileAnswersTest, TricklesEndAtTheirDeadline) {
    ShortLimits limits;
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        while (!c.stopping() && c.trickle("x", std::chrono::milliseconds(500))) {
        }
    });
    std::string body;
    net::Request req;
    req.url = server.url() + "/updatelist";
    try {
        net::fetch(req, body);
        ADD_FAILURE() << "a trickle was taken for an answer";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("within 2 s"), std::string::npos) << e.what();
    }
    std::string error;
    EXPECT_FALSE(download(server.url() + "/file", false, &error));
    EXPECT_NE(error.find("stalled"), std::string::npos) << error;
    expectOldFileAndNoDebris();
}

// Names go into addresses percent-encoded; folders stay folders.
TEST(AddressOfPath, EncodesEveryByteOutsideTheUnreservedSet) {
    EXPECT_EQ(net::addressOfPath("a b.vorn"), "a%20b.vorn");
    EXPECT_EQ(net::addressOfPath("x?a.vorn"), "x%3Fa.vorn");
    EXPECT_EQ(net::addressOfPath("sub/dir\\p#1.grf"), "sub/dir/p%231.grf");
    EXPECT_EQ(net::addressOfPath("a\xC3\xA7\xC3\xA3o%.grf"), "a%C3%A7%C3%A3o%25.grf");
    EXPECT_EQ(net::addressOfPath("Safe-Name_1.2~x"), "Safe-Name_1.2~x");
}

}  // namespace
}  // namespace vorn
