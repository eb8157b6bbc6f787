/*
 * Runs the TServerManager operations against a loopback HTTP server and checks three things
 * together: the request that arrived, the value returned and the files left in a temporary
 * installation. A table of operations drives the success and wrong-status tests, and separate
 * tests cover bad bodies, unreachable servers, file names taken from headers, archives and the log
 * upload. Routes are registered before Start, and Last() gives the newest request, so it is read
 * right after the call it belongs to. Tests that expect a file to survive write a known content
 * into it first.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <functional>

#include "common/Error.h"
#include "common/Json.h"
#include "server/ServerManager.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::LoopbackServer;
using test::TempInstall;

class ServerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {}
    // Registers one fixed answer. The handler copies its arguments, so temporaries may be passed.
    // A method other than GET is registered as POST.
    void Serve(const std::string& method, const std::string& path, int status, const std::string& body,
               httplib::Headers headers = {}) {
        auto handler = [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            for (const auto& [k, v] : headers) res.set_header(k, v);
            res.set_content(body, "application/octet-stream");
        };
        if (method == "GET") server.Http().Get(path, handler);
        else server.Http().Post(path, handler);
    }
    TempInstall install;
    LoopbackServer server;
};

// One row of the operation table: the answer the server gives, the call to make and what must come
// of it. call gets the server's base address and returns the result as text, so operations with
// different result types fit one table.
struct OpCase {
    const char* name;
    const char* method;
    const char* path;
    int status;
    std::string body;
    std::function<std::string(const std::string& base)> call;
    std::string expected;
    // With nullptr the tests check no file for this operation.
    const char* file;  // in the data folder, or nullptr
    std::string fileContent;
    std::vector<std::pair<std::string, std::string>> headers;  // the request must carry these
    // Compared with the whole body, so an empty text demands that the request has none.
    std::string requestBody;
};

// The rows show where the operations differ. GetConfigJSON succeeds with 202 and sends its hash as
// a request header, while GetLastHash and GetFileSandBox send the token as a JSON body. These
// three return one field of the answer: {"sandbox":"SBX"} yields SBX, which is also what the file
// holds. GetStatusLive returns a bool, turned into text here, and is true for a 200 with an empty
// body.
std::vector<OpCase> Operations() {
    const std::pair<std::string, std::string> enc{"Accept-Encoding", "gzip, deflate"}, all{"Accept", "*/*"};
    return {
        {"GetStyle", "GET", "/get-style", 200, "STYLE", [](auto b) { return TServerManager::GetStyle(b); }, "STYLE",
         "vorn.style", "STYLE", {enc}, ""},
        {"GetListFix", "GET", "/get-list-fix", 200, "[1]", [](auto b) { return TServerManager::GetListFix(b); }, "[1]",
         nullptr, "", {all}, ""},
        {"GetVornAddress", "GET", "/get-address", 200, "ADDR", [](auto b) { return TServerManager::GetVornAddress(b); },
         "ADDR", "vorn.address", "ADDR", {enc}, ""},
        {"GetVornProc", "GET", "/get-vornproc", 200, "PROC", [](auto b) { return TServerManager::GetVornProc(b); },
         "PROC", "vorn.proc", "PROC", {enc}, ""},
        {"GetArchivesJSON", "POST", "/get-archives", 200, "ARCH", [](auto b) { return TServerManager::GetArchivesJSON(b); },
         "ARCH", "archives.os", "ARCH", {enc}, ""},
        {"GetConfigJSON", "POST", "/get-config-json", 202, R"({"lasthashconfig":"SEALED"})",
         [](auto b) { return TServerManager::GetConfigJSON(b, "ABC123"); }, "SEALED", nullptr, "",
         {{"lasthashconfig", "ABC123"}, enc}, ""},
        {"GetLastHash", "POST", "/lasthash", 200, R"({"LastHash":"H1"})",
         [](auto b) { return TServerManager::GetLastHash(b, "tok"); }, "H1", nullptr, "", {}, R"({"token":"tok"})"},
        {"GetFileSandBox", "POST", "/sandbox", 200, R"({"sandbox":"SBX"})",
         [](auto b) { return TServerManager::GetFileSandBox(b, "tok"); }, "SBX", "vorn.sandbox", "SBX", {enc},
         R"({"token":"tok"})"},
        {"GetStatusServer", "GET", "/config/status", 200, "off", [](auto b) { return TServerManager::GetStatusServer(b); },
         "off", nullptr, "", {all}, ""},
        {"GetStatusLive", "GET", "/live/chan1", 200, "", [](auto b) { return std::string(TServerManager::GetStatusLive(b, "chan1") ? "true" : "false"); },
         "true", nullptr, "", {enc, all}, ""},
    };
}

TEST_F(ServerManagerTest, EachOperationSendsItsRequestAndStoresItsAnswer) {
    auto ops = Operations();
    // The paths in the table are distinct, so one server can answer all operations.
    for (const auto& op : ops) Serve(op.method, op.path, op.status, op.body);
    server.Start();
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(server.Url()), op.expected);
        const auto seen = server.Last();
        EXPECT_EQ(seen.method, op.method);
        EXPECT_EQ(seen.path, op.path);
        for (const auto& [k, v] : op.headers) EXPECT_EQ(seen.Header(k), v) << k;
        EXPECT_EQ(seen.body, op.requestBody);
        if (op.file) EXPECT_EQ(install.Read(std::string("vorn/") + op.file), op.fileContent);
    }
}

// Each operation gets its usual body under a status it does not accept, so a result taken from the
// body regardless of the status would show. Failure is an empty text, or false for GetStatusLive,
// and files stored earlier keep their content.
TEST_F(ServerManagerTest, OtherStatusesReturnNothingAndLeaveFilesAlone) {
    auto ops = Operations();
    for (const auto& op : ops) {
        // 200 where 202 is expected counts as failure too.
        Serve(op.method, op.path, op.status == 202 ? 200 : 404, op.body);
        if (op.file) install.Write(std::string("vorn/") + op.file, "old");
    }
    server.Start();
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const std::string result = op.call(server.Url());
        EXPECT_TRUE(result.empty() || result == "false") << result;
        if (op.file) EXPECT_EQ(install.Read(std::string("vorn/") + op.file), "old");
    }
}

// An empty body with status 200 is a valid style and must replace the old one. The returned text
// is empty after a failure too, so only the file tells the two apart. The second half expects the
// 5003 decoded bytes, not the gzip data.
TEST_F(ServerManagerTest, EmptyStyleIsWrittenAndGzipAnswersAreDecoded) {
    server.Http().Get("/get-style", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.Http().Get("/get-address", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(test::GzipCompress(std::string(5000, 'z') + "end"), "text/plain");
    });
    install.Write("vorn/vorn.style", "old");
    server.Start();
    EXPECT_EQ(TServerManager::GetStyle(server.Url()), "");
    EXPECT_TRUE(install.Exists("vorn/vorn.style"));
    EXPECT_EQ(install.Read("vorn/vorn.style"), "");
    EXPECT_EQ(TServerManager::GetVornAddress(server.Url()), std::string(5000, 'z') + "end");
}

TEST_F(ServerManagerTest, LastVersionReadsNumbersAsTextAndRaisesOnBadBodies) {
    // The handler holds this by reference, so assigning to it between calls changes what the
    // running server sends.
    std::string answer = R"({"version":"2.1","force_update":-1})";
    server.Http().Get("/config/version", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    server.Start();
    auto v = TServerManager::GetLastVersion(server.Url());
    EXPECT_EQ(v.Version, "2.1");
    EXPECT_EQ(v.ForceUpdate, "-1");
    // Not JSON at all, an object without force_update, and valid JSON that is no object: all three
    // raise.
    for (const char* bad : {"not json", R"({"version":"2.1"})", "[1]"}) {
        answer = bad;
        EXPECT_THROW(TServerManager::GetLastVersion(server.Url()), Error) << bad;
    }
    // No route matches this address. The failed status gives empty fields instead of an exception.
    auto none = TServerManager::GetLastVersion(server.Url() + "/nothing-here");
    EXPECT_EQ(none.Version, "");
    EXPECT_EQ(none.ForceUpdate, "");
}

// The token holds quotes, a comma and a final backslash. Pasted between quotes without escaping it
// would end the string early and spill further members such as admin into the object. The server
// parses the body and echoes the token, so equality proves the round trip, and the size check
// proves that token was the sole member.
TEST_F(ServerManagerTest, TokenIsSentAsRealJson) {
    server.Http().Post("/lasthash", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(JsonCompact(Json{{"LastHash", ParseJson(req.body).at("token").get<std::string>()}}), "application/json");
    });
    server.Start();
    const std::string token = "a\",\"admin\":true,\"x\":\"\\";
    EXPECT_EQ(TServerManager::GetLastHash(server.Url(), token), token);
    EXPECT_EQ(ParseJson(server.Last().body).size(), 1u);
}

// With no server to reach, the first five calls raise TransportError. GetFileSandBox returns an
// empty text instead and keeps the stored list, so its callers cannot tell an unreachable server
// from a refused request by the result.
TEST_F(ServerManagerTest, TransportFailuresRaiseExceptForTheSandboxList) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort());
    EXPECT_THROW(TServerManager::GetStyle(closed), TransportError);
    EXPECT_THROW(TServerManager::GetConfigJSON(closed, "x"), TransportError);
    EXPECT_THROW(TServerManager::GetStatusLive(closed, "c"), TransportError);
    EXPECT_THROW(TServerManager::GetImageBG(closed), TransportError);
    EXPECT_THROW(TServerManager::GetImageStream(closed + "/p.png"), TransportError);
    install.Write("vorn/vorn.sandbox", "keep");
    EXPECT_EQ(TServerManager::GetFileSandBox(closed, "t"), "");
    EXPECT_EQ(install.Read("vorn/vorn.sandbox"), "keep");
}

// A status of 200 is not enough here: the body must parse before the stored list is touched.
// GetLastVersion raises on the same body.
TEST_F(ServerManagerTest, SandboxListSwallowsBadBodies) {
    Serve("POST", "/sandbox", 200, "not json");
    server.Start();
    install.Write("vorn/vorn.sandbox", "keep");
    EXPECT_EQ(TServerManager::GetFileSandBox(server.Url(), "t"), "");
    EXPECT_EQ(install.Read("vorn/vorn.sandbox"), "keep");
}

// The new name comes from the Imagem header. Old backgrounds go whatever their extension or letter
// case, so bg.png and BG.mp4 are both removed, while logo.png in the same folder stays.
TEST_F(ServerManagerTest, BackgroundPictureReplacesEveryBgFile) {
    Serve("GET", "/get-image", 200, "WEBP", {{"Imagem", "bg.webp"}});
    server.Start();
    install.Write("vorn/img/bg.png", "png");
    install.Write("vorn/img/BG.mp4", "mp4");
    install.Write("vorn/img/logo.png", "logo");
    EXPECT_EQ(TServerManager::GetImageBG(server.Url()), "bg.webp");
    EXPECT_FALSE(install.Exists("vorn/img/bg.png"));
    EXPECT_FALSE(install.Exists("vorn/img/BG.mp4"));
    EXPECT_EQ(install.Read("vorn/img/bg.webp"), "WEBP");
    EXPECT_EQ(install.Read("vorn/img/logo.png"), "logo");
}

TEST_F(ServerManagerTest, HeaderFileNamesMustBePlainNames) {
    // The empty name stands for an answer without the header. Both slash and backslash count as
    // separators, whatever the platform.
    for (const char* name : {"", ".", "..", "../escape.png", "sub/x.png", "..\\x.png"}) {
        LoopbackServer s;
        s.Http().Get("/get-image", [&](const httplib::Request&, httplib::Response& res) {
            if (*name) res.set_header("Imagem", name);
            res.set_content("X", "image/png");
        });
        s.Http().Get("/get-new-version", [&](const httplib::Request&, httplib::Response& res) {
            if (*name) res.set_header("filename", name);
            res.set_content("ZIP", "application/zip");
        });
        s.Start();
        // The old background must outlive a refused name, so the name has to be checked before old
        // pictures are deleted.
        install.Write("vorn/img/bg.png", "old");
        EXPECT_EQ(TServerManager::GetImageBG(s.Url()), "") << name;
        EXPECT_EQ(install.Read("vorn/img/bg.png"), "old") << name;
        EXPECT_FALSE(TServerManager::GetNewVesionZIP(s.Url())) << name;
        // Pictures go to vorn/img and new versions to vorn, so ../escape.png joined to vorn would
        // land in the installation's root, and ..\x.png taken as a path from vorn/img would land
        // in vorn.
        EXPECT_FALSE(install.Exists("escape.png"));
        EXPECT_FALSE(install.Exists("vorn/x.png"));
    }
}

// The body is stored unopened in the data folder; the text ZIPDATA is no real archive and still
// succeeds.
TEST_F(ServerManagerTest, NewVersionIsStoredUnderTheHeaderName) {
    Serve("GET", "/get-new-version", 200, "ZIPDATA", {{"filename", "launcher-2.zip"}});
    server.Start();
    EXPECT_TRUE(TServerManager::GetNewVesionZIP(server.Url()));
    EXPECT_EQ(install.Read("vorn/launcher-2.zip"), "ZIPDATA");
}

// Builds an archive in a temporary folder and returns its bytes. Entry names are stored as given,
// which lets a test make one that points outside the target folder. Contents must be text without
// zero bytes, since strdup copies up to the first one.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    test::TempDir dir;
    const auto path = dir.Path() / "z.zip";
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, content] : entries) {
        // The last argument hands the buffer to libzip, which releases it with free, so it must be
        // a malloc copy and not the string's own memory.
        zip_source_t* src = zip_source_buffer(za, strdup(content.c_str()), content.size(), 1);
        zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    // libzip writes the file on closing, so the bytes can be read only after this.
    zip_close(za);
    return test::ReadBytes(path);
}

TEST_F(ServerManagerTest, SecurityModuleIsUnpackedIntoTheDataFolder) {
    const std::string good = ZipBytes({{"vornsecurity.dll", "MODULE"}});
    const std::string evil = ZipBytes({{"../outside.dll", "EVIL"}});
    std::string answer = good;
    server.Http().Get("/get-os", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/zip");
    });
    server.Start();
    EXPECT_TRUE(TServerManager::GetOSecurity(server.Url()));
    EXPECT_EQ(install.Read("vorn/vornsecurity.dll"), "MODULE");
    EXPECT_FALSE(install.Exists("vorn/vornsecurity.zip"));

    // Starts like a zip entry but holds no archive. The hex escape ends before the g, which is no
    // hex digit.
    answer = "PK\x03\x04garbage";
    EXPECT_FALSE(TServerManager::GetOSecurity(server.Url()));
    EXPECT_FALSE(install.Exists("vorn/vornsecurity.zip"));
    answer = evil;
    EXPECT_FALSE(TServerManager::GetOSecurity(server.Url()));
    // ../outside.dll seen from vorn would be this file in the installation's root.
    EXPECT_FALSE(install.Exists("outside.dll"));
    EXPECT_FALSE(TServerManager::GetOSecurity(server.Url() + "/missing"));
}

// Unlike the other downloads, the status is ignored: the text of a 404 page is returned as if it
// were the picture, so callers must cope with bytes that are no image. The last request seen is
// the one after the redirect, which shows that the Accept header is sent there too.
TEST_F(ServerManagerTest, ImageStreamReturnsAnyBodyAndFollowsRedirects) {
    Serve("GET", "/missing.png", 404, "error page");
    server.Http().Get("/moved.png", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/real.png"); });
    Serve("GET", "/real.png", 200, "PNGDATA");
    server.Start();
    EXPECT_EQ(TServerManager::GetImageStream(server.Url() + "/missing.png"), "error page");
    EXPECT_EQ(TServerManager::GetImageStream(server.Url() + "/moved.png"), "PNGDATA");
    EXPECT_EQ(server.Last().Header("Accept"), "image/*");
}

// The log is looked up from the process's current folder, so the test moves into the installation
// and back. That folder is shared by the whole process; the checks in between are EXPECTs, which
// do not leave the test before it is restored. The token travels in a header and the body is the
// bare log.
TEST_F(ServerManagerTest, SendLogPostsTheCurrentFoldersLogAndDeletesIt) {
    Serve("POST", "/send-log", 200, "");
    server.Start();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(install.Root());
    EXPECT_FALSE(TServerManager::SendLog(server.Url(), "tok"));
    EXPECT_TRUE(server.Requests().empty()) << "no request without the log";
    install.Write("vorn/vorn/vornArchives.log", "line1\nline2\n");
    EXPECT_TRUE(TServerManager::SendLog(server.Url(), "tok"));
    std::filesystem::current_path(cwd);
    const auto seen = server.Last();
    EXPECT_EQ(seen.path, "/send-log");
    EXPECT_EQ(seen.Header("Token"), "tok");
    EXPECT_EQ(seen.body, "line1\nline2\n");
    // Deleted after the server accepted it, so a second call would find nothing to send.
    EXPECT_FALSE(install.Exists("vorn/vorn/vornArchives.log"));
}

}  // namespace
}  // namespace vorn
