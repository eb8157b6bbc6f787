#include <gtest/gtest.h>

#include <algorithm>

#include "api/PatchServerApi.h"
#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TcpStream.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;

TEST(ToolStartup, PreparePrintsEachStep) {
    test::TempInstall install;
    test::PrepServer site;
    install.write("vorn/vornsecurity.dll", "MODULE");
    store::writeConfigPairs(
        {"GRF_NAME", "data.grf", "HASH_SECURITY", store::fileFingerprint(install.data() / "vornsecurity.dll")},
        install.data());
    const std::string pf = install.root().string();
    auto r = runTool({"--program-folder", pf, "prepare", site.server.url(), "--channel", "streamer", "--token", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "status Preparing files...\nstatus Authenticating...\nstatus Backing up important files...\nfinish "
              "live=true\n");
    // A missing module is fetched like one that differs; a failed step prints its error.
    std::filesystem::remove(install.data() / "vornsecurity.dll");
    auto fetched = runTool({"--program-folder", pf, "prepare", site.server.url()});
    EXPECT_EQ(fetched.status, 0) << fetched.out;
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "NEW MODULE");
    site.breakStyle = true;
    auto failed = runTool({"--program-folder", pf, "prepare", site.server.url()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("\nerror "), std::string::npos) << failed.out;
}

// The status line of a request sent exactly as written (no client normalises its path first).
std::string rawStatus(int port, const std::string& path) {
    auto stream = platform::TcpStream::connect("127.0.0.1", port);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    stream->send(request.data(), request.size());
    std::string answer;
    char buffer[4096];
    while (answer.find("\r\n") == std::string::npos) {
        const size_t n = stream->receive(buffer, sizeof(buffer));
        if (n == 0) break;
        answer.append(buffer, n);
    }
    return answer.substr(0, answer.find("\r\n"));
}

// Each route serves from its own folder only: the site's token, a file beside the folder, a file
// through a link out of the site, a name cut short by an encoded NUL are all "not found" (before,
// "/files/../token.txt" handed out the token, also behind nginx).
TEST(ToolStartup, ServeRoutesStayInTheirFolders) {
    test::TempDir site, outside;
    test::writeBytes(site.path() / "token.txt", "s3cret");
    test::writeBytes(site.path() / "update/a.vorn", "AAA");
    test::writeBytes(site.path() / "news/index.html", "NEWS");
    test::writeBytes(outside.path() / "private.txt", "PRIVATE");
#ifndef _WIN32
    std::filesystem::create_symlink(outside.path() / "private.txt", site.path() / "update" / "link.vorn");
#endif
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0"});
    const auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    const int port = test::portInLine(*banner);
    EXPECT_EQ(rawStatus(port, "/update/a.vorn"), "HTTP/1.1 200 OK");
    for (const char* path : {"/files/../token.txt", "/update/../token.txt", "/update/%2e%2e/token.txt",
                             "/update/..%2ftoken.txt", "/update/..%5ctoken.txt", "/news/../token.txt",
                             "/update/a.vorn%00.txt", "/update//a.vorn", "/update/./a.vorn", "/update/link.vorn",
                             "/new-version/../update/a.vorn", "/fix/%2e%2e%2f%2e%2e%2fetc%2fpasswd"})
        EXPECT_EQ(rawStatus(port, path), "HTTP/1.1 404 Not Found") << path;
}

TEST(ToolStartup, ServeAnswersFromTheSiteFolder) {
    test::TempDir site;
    store::writeConfigPairs({"URL_BASE", "http://x"}, site.path());
    test::writeBytes(site.path() / "status.txt", "on");
    test::writeBytes(site.path() / "update/a.vorn", "AAA");
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0"});
    auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    EXPECT_NE(banner->find("serving"), std::string::npos);
    const std::string url = "http://127.0.0.1:" + std::to_string(test::portInLine(*banner));

    const std::string sealed = test::readBytes(site.path() / "config.json");
    EXPECT_EQ(api::PatchServerApi::fetchConfig(url, "OLD"), sealed) << "202 with the sealed file";
    EXPECT_EQ(api::PatchServerApi::fetchConfig(url, store::fileFingerprint(site.path() / "config.json")), "")
        << "304: unchanged";
    EXPECT_EQ(api::PatchServerApi::fetchServerStatus(url), "on");
    EXPECT_EQ(api::PatchServerApi::fetchImage(url + "/update/a.vorn"), "AAA");
    EXPECT_EQ(api::PatchServerApi::fetchImage(url + "/update/..%2f..%2fetc%2fpasswd"), "not found");
    std::filesystem::remove(site.path() / "config.json");
    EXPECT_EQ(api::PatchServerApi::fetchConfig(url, "OLD"), "") << "404";
    // One log line per request; requests over separate connections may log in either order.
    std::vector<std::string> log;
    for (int i = 0; i < 6; ++i)  // the six requests above
        if (auto line = server.readLine()) log.push_back(*line);
    EXPECT_NE(std::find(log.begin(), log.end(), "POST /get-config-json 202"), log.end())
        << ::testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "POST /get-config-json 304"), log.end())
        << ::testing::PrintToString(log);
}

// Files are streamed from disk: a 1 GiB file (sparse, so the test costs no disk) goes out whole
// with the server's memory far below its size, and range requests get their part.
TEST(ToolStartup, ServeStreamsFilesAndAnswersRanges) {
    test::TempDir site;
    const auto big = site.path() / "files" / "big.bin";
    constexpr uintmax_t kSize = 1ull << 30;
    test::writeBytes(big, "");
    std::filesystem::resize_file(big, kSize);
    {
        std::FILE* f = platform::openStdioFile(big, "r+b");
        std::fseek(f, static_cast<long>(kSize - 4), SEEK_SET);
        std::fwrite("END!", 1, 4, f);
        std::fclose(f);
    }
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0"});
    const auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    const std::string url = "http://127.0.0.1:" + std::to_string(test::portInLine(*banner)) + "/files/big.bin";

    net::Request range;
    range.url = url;
    range.headers = {{"Range", "bytes=" + std::to_string(kSize - 4) + "-"}};
    std::string tail;
    EXPECT_EQ(net::fetch(range, tail).status, 206);
    EXPECT_EQ(tail, "END!");
    // A range past the end cannot be given (the library alone answered a 206 of a negative length).
    range.headers = {{"Range", "bytes=" + std::to_string(kSize) + "-"}};
    const auto past = net::fetch(range, tail);
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.header("Content-Range"), "bytes */" + std::to_string(kSize));

    struct Counter : net::Sink {
        void write(const char* data, size_t size) override {
            count += size;
            if (size >= 4) last.assign(data + size - 4, 4);
        }
        uintmax_t count = 0;
        std::string last;
    } counter;
    net::Request whole;
    whole.url = url;
    EXPECT_EQ(net::perform(whole, &counter).status, 200);
    EXPECT_EQ(counter.count, kSize);
    EXPECT_EQ(counter.last, "END!");
    // Far below the file's size (a sanitizer build's own bookkeeping included).
    EXPECT_LT(test::peakMemoryKiB(server.pid()), 512 * 1024) << "the file was never held in memory";
}

// A download stopped part-way continues from its part against the reference server itself (the
// server names each file's version by ETag and Last-Modified and honours If-Range), and starts
// over when the file changed in between.
TEST(ToolStartup, ADownloadStoppedPartWayResumesAgainstTheServer) {
    test::TempDir site, target;
    std::string body(1 << 20, 'a');
    for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('A' + (i / 4096) % 26);
    test::writeBytes(site.path() / "files" / "data.grf", body);
    // Slow enough (1 MiB/s) that the stop comes long before the end.
    test::Interactive server(VORN_TEST_TOOL,
                             {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0", "--rate", "1024"});
    const auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    const std::string url = "http://127.0.0.1:" + std::to_string(test::portInLine(*banner)) + "/files/data.grf";
    const std::string file = platform::pathText(target.path() / "data.grf");

    std::stop_source stop;
    int64_t stoppedAt = 0;
    const JobContext stopping(
        [&](const JobReport& r) {
            if (const auto* p = r.eventAs<net::TransferProgress>(); p && p->received >= (128 << 10)) {
                stoppedAt = p->received;
                stop.request_stop();
            }
        },
        stop.get_token());
    EXPECT_FALSE(net::Downloader::downloadResumable(url, file, stopping));
    ASSERT_GT(stoppedAt, 0);
    ASSERT_TRUE(std::filesystem::exists(file + ".part"));

    // The rest only: the first report of the continued download counts the part it continued.
    int64_t firstReport = -1;
    const JobContext watching([&](const JobReport& r) {
        if (const auto* p = r.eventAs<net::TransferProgress>(); p && firstReport < 0) firstReport = p->received;
    });
    const auto continued = net::Downloader::downloadResumable(url, file, watching);
    ASSERT_TRUE(continued) << continued.reason();
    EXPECT_GE(firstReport, stoppedAt);
    EXPECT_LT(firstReport, static_cast<int64_t>(body.size()));
    EXPECT_EQ(test::readBytes(target.path() / "data.grf"), body);

    // A part of an older version is not continued with the new one's bytes.
    std::stop_source again;
    const JobContext stoppingAgain(
        [&](const JobReport& r) {
            if (const auto* p = r.eventAs<net::TransferProgress>(); p && p->received >= (128 << 10))
                again.request_stop();
        },
        again.get_token());
    std::filesystem::remove(target.path() / "data.grf");
    EXPECT_FALSE(net::Downloader::downloadResumable(url, file, stoppingAgain));
    std::string changed(body.size(), 'z');
    test::writeBytes(site.path() / "files" / "data.grf", changed);
    std::filesystem::last_write_time(site.path() / "files" / "data.grf",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    const auto fresh = net::Downloader::downloadResumable(url, file);
    ASSERT_TRUE(fresh) << fresh.reason();
    EXPECT_EQ(test::readBytes(target.path() / "data.grf"), changed);
}

// Launchers keep their connections open between requests: every one of many kept-alive
// connections is answered, each again on its second request (with a fixed pool, the connections
// beyond its threads waited for a keep-alive to time out).
TEST(ToolStartup, ServeAnswersEveryKeptAliveConnection) {
    test::TempDir site;
    test::writeBytes(site.path() / "status.txt", "on");
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0"});
    const auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    const int port = test::portInLine(*banner);
    const std::string request = "GET /config/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The answer's bytes, read until its body ("on") has come, or nothing within `ms`.
    auto answer = [](platform::TcpStream& stream, int ms) {
        std::string got;
        char buffer[1024];
        while (got.find("\r\n\r\non") == std::string::npos) {
            if (!stream.waitReadable(ms)) return std::string();
            const size_t n = stream.receive(buffer, sizeof(buffer));
            if (n == 0) break;
            got.append(buffer, n);
        }
        return got;
    };
    std::vector<std::unique_ptr<platform::TcpStream>> connections;
    for (int i = 0; i < 40; ++i) {
        connections.push_back(platform::TcpStream::connect("127.0.0.1", port));
        connections.back()->send(request.data(), request.size());
        // Well within the 5 s a kept-alive connection waits for its next request.
        EXPECT_NE(answer(*connections.back(), 3000).find("200 OK"), std::string::npos) << "connection " << i;
    }
    for (size_t i = 0; i < connections.size(); ++i) {
        connections[i]->send(request.data(), request.size());
        EXPECT_NE(answer(*connections[i], 3000).find("200 OK"), std::string::npos) << "second request " << i;
    }
}

// A request body without a length would end only with the connection: it is answered at once.
TEST(ToolStartup, ServeAnswersABodyWithoutALengthAtOnce) {
    test::TempDir site;
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0"});
    const auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    auto stream = platform::TcpStream::connect("127.0.0.1", test::portInLine(*banner));
    const std::string request = "POST /send-log HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nsome log";
    stream->send(request.data(), request.size());
    // The connection stays open from this side: only an answer ends the wait.
    ASSERT_TRUE(stream->waitReadable(30000));
    char buffer[256];
    const size_t n = stream->receive(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, n).substr(0, 30), "HTTP/1.1 411 Length Required\r\n");
}

}  // namespace
}  // namespace vorn
