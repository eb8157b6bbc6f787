#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

#include "api/PatchServerApi.h"
#include "common/Error.h"
#include "common/Json.h"
#include "net/HttpClient.h"
#include "platform/ProgramVersion.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::LoopbackServer;
using test::TempInstall;

class PatchServerApiTest : public ::testing::Test {
protected:
    void SetUp() override {}
    // Registers a fixed answer for one path; a method other than \"GET\" is registered as POST.
    // The headers are set on the response, so this is how a test supplies the file name of a
    // download.
    void serve(const std::string& method, const std::string& path, int status, const std::string& body,
               httplib::Headers headers = {}) {
        // Captures by value because the handler runs on a later request, when the arguments of
        // this call are long gone.
        auto handler = [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            for (const auto& [k, v] : headers) res.set_header(k, v);
            res.set_content(body, "application/octet-stream");
        };
        if (method == "GET")
            server.http().Get(path, handler);
        else
            server.http().Post(path, handler);
    }
    // Members are destroyed in reverse order, so the server goes before the install.
    TempInstall install;
    LoopbackServer server;
};

// One row of the operation table: what the server answers, how the API is called, and what must
// then be seen in the result, in the request and on disk. The status is the one the operation
// takes as success, which is 202 for the configuration and 200 for the others.
struct OpCase {
    const char* name;
    const char* method;
    const char* path;
    int status;
    std::string body;
    // Gives the operations one common shape, base address in and text out, so that one loop can
    // run them; the yes/no answer of the live check is turned into \"true\" or \"false\" for this.
    std::function<std::string(const std::string& base)> call;
    std::string expected;
    const char* file;  // in the data folder, or nullptr
    std::string fileContent;
    std::vector<std::pair<std::string, std::string>> headers;  // the request must carry these
    std::string requestBody;
};

std::vector<OpCase> operations() {
    const std::pair<std::string, std::string> enc{"Accept-Encoding", "gzip, deflate"}, all{"Accept", "*/*"};
    return {
        {"GetStyle",
         "GET",
         "/get-style",
         200,
         "STYLE",
         [](auto b) { return api::PatchServerApi::fetchStyle(b); },
         "STYLE",
         "vorn.style",
         "STYLE",
         {enc},
         ""},
        {"GetListFix",
         "GET",
         "/get-list-fix",
         200,
         "[1]",
         [](auto b) { return api::PatchServerApi::fetchListFix(b); },
         "[1]",
         nullptr,
         "",
         {all},
         ""},
        {"GetVornAddress",
         "GET",
         "/get-address",
         200,
         "ADDR",
         [](auto b) { return api::PatchServerApi::fetchVornAddress(b); },
         "ADDR",
         "vorn.address",
         "ADDR",
         {enc},
         ""},
        {"GetVornProc",
         "GET",
         "/get-vornproc",
         200,
         "PROC",
         [](auto b) { return api::PatchServerApi::fetchVornProcess(b); },
         "PROC",
         "vorn.proc",
         "PROC",
         {enc},
         ""},
        {"GetArchivesJSON",
         "POST",
         "/get-archives",
         200,
         "ARCH",
         [](auto b) { return api::PatchServerApi::fetchArchives(b); },
         "ARCH",
         "archives.os",
         "ARCH",
         {enc},
         ""},
        {"GetConfigJSON",
         "POST",
         "/get-config-json",
         202,
         R"({"lasthashconfig":"SEALED"})",
         [](auto b) { return api::PatchServerApi::fetchConfig(b, "ABC123"); },
         "SEALED",
         nullptr,
         "",
         {{"lasthashconfig", "ABC123"}, enc},
         ""},
        {"GetLastHash",
         "POST",
         "/lasthash",
         200,
         R"({"LastHash":"H1"})",
         [](auto b) { return api::PatchServerApi::fetchLastHash(b, "tok"); },
         "H1",
         nullptr,
         "",
         {},
         R"({"token":"tok"})"},
        {"GetFileSandBox",
         "POST",
         "/sandbox",
         200,
         R"({"sandbox":"SBX"})",
         [](auto b) { return api::PatchServerApi::fetchSandboxList(b, "tok"); },
         "SBX",
         "vorn.sandbox",
         "SBX",
         {enc},
         R"({"token":"tok"})"},
        {"GetStatusServer",
         "GET",
         "/config/status",
         200,
         "off",
         [](auto b) { return api::PatchServerApi::fetchServerStatus(b); },
         "off",
         nullptr,
         "",
         {all},
         ""},
        {"GetStatusLive",
         "GET",
         "/live/chan1",
         200,
         "",
         [](auto b) { return std::string(api::PatchServerApi::isLiveOnline(b, "chan1") ? "true" : "false"); },
         "true",
         nullptr,
         "",
         {enc, all},
         ""},
    };
}

TEST_F(PatchServerApiTest, EachOperationSendsItsRequestAndStoresItsAnswer) {
    auto ops = operations();
    // The paths in the table differ, so the whole set can be registered on one server before it
    // starts.
    for (const auto& op : ops) serve(op.method, op.path, op.status, op.body);
    server.start();
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(server.url()), op.expected);
        // Taken right after the call, since the next operation replaces the last request.
        const auto seen = server.last();
        EXPECT_EQ(seen.method, op.method);
        EXPECT_EQ(seen.path, op.path);
        for (const auto& [k, v] : op.headers) EXPECT_EQ(seen.header(k), v) << k;
        // Compared for the GET rows as well, where an empty text means that no body may be sent.
        EXPECT_EQ(seen.body, op.requestBody);
        if (op.file) {
            EXPECT_EQ(install.read(std::string("vorn/") + op.file), op.fileContent);
        }
    }
}

TEST_F(PatchServerApiTest, OtherStatusesReturnNothingAndLeaveFilesAlone) {
    auto ops = operations();
    // The usual body is still sent with the wrong status, so an operation that ignored the status
    // would return it or write it over \"old\" and be caught.
    for (const auto& op : ops) {
        // 200 where 202 is expected counts as failure too.
        serve(op.method, op.path, op.status == 202 ? 200 : 404, op.body);
        if (op.file) install.write(std::string("vorn/") + op.file, "old");
    }
    server.start();
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const std::string result = op.call(server.url());
        // The live check has no empty answer, so its \"false\" stands for failure here.
        EXPECT_TRUE(result.empty() || result == "false") << result;
        if (op.file) {
            EXPECT_EQ(install.read(std::string("vorn/") + op.file), "old");
        }
    }
}

TEST_F(PatchServerApiTest, EmptyStyleIsWrittenAndGzipAnswersAreDecoded) {
    server.http().Get("/get-style",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.http().Get("/get-address", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(test::gzipCompress(std::string(5000, 'z') + "end"), "text/plain");
    });
    // The old content makes the difference visible: an empty body with status 200 is a valid
    // answer and must replace the file, unlike an error status, which leaves it alone.
    install.write("vorn/vorn.style", "old");
    server.start();
    EXPECT_EQ(api::PatchServerApi::fetchStyle(server.url()), "");
    EXPECT_TRUE(install.exists("vorn/vorn.style"));
    EXPECT_EQ(install.read("vorn/vorn.style"), "");
    // The different ending shows that the text was decoded to its last byte and not cut after part
    // of the 5000 repeated letters.
    EXPECT_EQ(api::PatchServerApi::fetchVornAddress(server.url()), std::string(5000, 'z') + "end");
}

TEST_F(PatchServerApiTest, LastVersionReadsNumbersAsTextAndRaisesOnBadBodies) {
    std::string answer = R"({"version":"2.1","force_update":-1})";
    // Captures the answer by reference, so the loop below can change the body without registering
    // the route again.
    server.http().Get("/config/version", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    server.start();
    auto v = api::PatchServerApi::fetchLastVersion(server.url());
    EXPECT_EQ(v.version, "2.1");
    // The server sent the number -1, not a string; callers get it as text.
    EXPECT_EQ(v.forceUpdate, "-1");
    // Three ways to be unusable: no JSON at all, an object without force_update, and valid JSON
    // that is not an object.
    for (const char* bad : {"not json", R"({"version":"2.1"})", "[1]"}) {
        answer = bad;
        EXPECT_THROW(api::PatchServerApi::fetchLastVersion(server.url()), Error) << bad;
    }
    // No route matches this path, so the server answers with an error status; that gives empty
    // fields instead of the exception a bad body causes.
    auto none = api::PatchServerApi::fetchLastVersion(server.url() + "/nothing-here");
    EXPECT_EQ(none.version, "");
    EXPECT_EQ(none.forceUpdate, "");
}

TEST_F(PatchServerApiTest, TokenIsSentAsRealJson) {
    // Parses the request and echoes the token, so a body that is not valid JSON cannot give the
    // expected answer.
    server.http().Post("/lasthash", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(jsonCompact(Json{{"LastHash", parseJson(req.body).at("token").get<std::string>()}}),
                        "application/json");
    });
    server.start();
    // Pasted into the body unescaped, this token would end its string after the letter a and carry
    // on with a member named admin; the final backslash would also swallow the closing quote.
    // Escaped properly it comes back unchanged, and the object sent has exactly one member.
    const std::string token = "a\",\"admin\":true,\"x\":\"\\";
    EXPECT_EQ(api::PatchServerApi::fetchLastHash(server.url(), token), token);
    EXPECT_EQ(parseJson(server.last().body).size(), 1u);
}

TEST_F(PatchServerApiTest, TransportFailuresRaiseExceptForTheSandboxList) {
    // A port on which nothing listens makes the connection itself fail, so no status is ever
    // received.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closedPort());
    EXPECT_THROW(api::PatchServerApi::fetchStyle(closed), TransportError);
    EXPECT_THROW(api::PatchServerApi::fetchConfig(closed, "x"), TransportError);
    EXPECT_THROW(api::PatchServerApi::isLiveOnline(closed, "c"), TransportError);
    EXPECT_THROW(api::PatchServerApi::downloadBackground(closed), TransportError);
    EXPECT_THROW(api::PatchServerApi::fetchImage(closed + "/p.png"), TransportError);
    // The existing list must survive the failed fetch, which reports the failure only through its
    // empty result.
    install.write("vorn/vorn.sandbox", "keep");
    EXPECT_EQ(api::PatchServerApi::fetchSandboxList(closed, "t"), "");
    EXPECT_EQ(install.read("vorn/vorn.sandbox"), "keep");
}

// Status 200 with a body that cannot be parsed takes the same quiet path as a failed connection:
// empty result, old list kept. The version request, by contrast, raises on such a body.
TEST_F(PatchServerApiTest, SandboxListSwallowsBadBodies) {
    serve("POST", "/sandbox", 200, "not json");
    server.start();
    install.write("vorn/vorn.sandbox", "keep");
    EXPECT_EQ(api::PatchServerApi::fetchSandboxList(server.url(), "t"), "");
    EXPECT_EQ(install.read("vorn/vorn.sandbox"), "keep");
}

TEST_F(PatchServerApiTest, BackgroundPictureReplacesEveryBgFile) {
    serve("GET", "/get-image", 200, "WEBP", {{"Imagem", "bg.webp"}});
    server.start();
    install.write("vorn/img/bg.png", "png");
    // The upper-case name shows that old backgrounds are matched without regard to case and
    // whatever their extension; logo.png shows that other pictures stay.
    install.write("vorn/img/BG.mp4", "mp4");
    install.write("vorn/img/logo.png", "logo");
    EXPECT_EQ(api::PatchServerApi::downloadBackground(server.url()), "bg.webp");
    EXPECT_FALSE(install.exists("vorn/img/bg.png"));
    EXPECT_FALSE(install.exists("vorn/img/BG.mp4"));
    EXPECT_EQ(install.read("vorn/img/bg.webp"), "WEBP");
    EXPECT_EQ(install.read("vorn/img/logo.png"), "logo");
}

TEST_F(PatchServerApiTest, HeaderFileNamesMustBePlainNames) {
    for (const char* name :
         {"", ".", "..", "../escape.png", "sub/x.png", "..\\x.png", "x.png:stream", "bg.png.", "bg.png ", "C:x.png"}) {
        LoopbackServer s;
        s.http().Get("/get-image", [&](const httplib::Request&, httplib::Response& res) {
            if (*name) res.set_header("Imagem", name);
            res.set_content("X", "image/png");
        });
        s.http().Get("/get-new-version", [&](const httplib::Request&, httplib::Response& res) {
            if (*name) res.set_header("filename", name);
            res.set_content("ZIP", "application/zip");
        });
        s.start();
        install.write("vorn/img/bg.png", "old");
        EXPECT_EQ(api::PatchServerApi::downloadBackground(s.url()), "") << name;
        EXPECT_EQ(install.read("vorn/img/bg.png"), "old") << name;
        EXPECT_FALSE(api::PatchServerApi::downloadLauncherUpdate(s.url())) << name;
        EXPECT_FALSE(install.exists("escape.png"));
        EXPECT_FALSE(install.exists("vorn/x.png"));
    }
}

// The background's name comes from the server: only a picture's, never a program or one of the
// launcher's own files (before, "x.exe" landed in the picture folder for Play to run).
TEST_F(PatchServerApiTest, TheBackgroundTakesOnlyAPicturesName) {
    std::string name;
    server.http().Get("/get-image", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Imagem", name);
        res.set_content("BYTES", "image/png");
    });
    server.start();
    // A picture of the skin (a button's) is no background either: it would replace the button.
    install.write("vorn/img/play.png", "PLAY BUTTON");
    for (const char* refused :
         {"x.exe", "bg.bat", "bg", "start.json", "vorn.style", "bg.png.exe", "bg.PNG.lnk", "play.png", "logo.gif"}) {
        name = refused;
        EXPECT_EQ(api::PatchServerApi::downloadBackground(server.url()), "") << refused;
        EXPECT_FALSE(install.exists(std::string("vorn/img/") + refused) && std::string(refused) != "play.png")
            << refused;
    }
    EXPECT_EQ(install.read("vorn/img/play.png"), "PLAY BUTTON");
    for (const char* picture : {"bg.png", "BG.JPG", "bg.webp", "bg.avi", "bg.mp4"}) {
        name = picture;
        EXPECT_EQ(api::PatchServerApi::downloadBackground(server.url()), picture);
    }
}

TEST_F(PatchServerApiTest, ABackgroundThatCannotBeWrittenLeavesTheOldOne) {
    serve("GET", "/get-image", 200, "PNG", {{"Imagem", "bg.png"}});
    server.start();
    install.write("vorn/img/bg.gif", "old");
    std::filesystem::create_directories(install.data() / "img" / "bg.png");  // the name cannot become a file
    EXPECT_EQ(api::PatchServerApi::downloadBackground(server.url()), "");
    EXPECT_EQ(install.read("vorn/img/bg.gif"), "old");
    // Besides the old picture and the blocking folder nothing may remain, so a partly written or
    // temporary file would fail here.
    for (const auto& e : std::filesystem::directory_iterator(install.data() / "img"))
        EXPECT_TRUE(e.path().filename() == "bg.gif" || e.path().filename() == "bg.png") << e.path();
}

TEST_F(PatchServerApiTest, TheNewVersionMayNotReplaceTheLaunchersOwnFiles) {
    std::string name;
    server.http().Get("/get-new-version", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("filename", name);
        res.set_content("ZIP", "application/zip");
    });
    server.start();
    for (const char* own : {"vorn.style", "VORN.JSON", "vorngrf.so", "vorn.system", "config.json", "autoupdate",
                            "autoupdate.journal", "update.lock", "vorn.json.pending", "grfmerge.pending"}) {
        name = own;
        install.write(std::string("vorn/") + own, "mine");
        EXPECT_FALSE(api::PatchServerApi::downloadLauncherUpdate(server.url())) << own;
        EXPECT_EQ(install.read(std::string("vorn/") + own), "mine") << own;
    }
    // Names Windows opens as those files: trailing dots and blanks, letter case, a stream.
    for (const auto& [asWindowsReadsIt, own] :
         std::vector<std::pair<std::string, std::string>>{{"autoupdate.exe.", "autoupdate.exe"},
                                                          {"vorngrf.dll. .", "vorngrf.dll"},
                                                          {"vorn.json.", "vorn.json"},
                                                          {"AutoUpdate.EXE ", "autoupdate.exe"},
                                                          {"vorn.accepted:x", "vorn.accepted"}}) {
        name = asWindowsReadsIt;
        install.write("vorn/" + own, "mine");
        EXPECT_FALSE(api::PatchServerApi::downloadLauncherUpdate(server.url())) << asWindowsReadsIt;
        EXPECT_EQ(install.read("vorn/" + own), "mine") << asWindowsReadsIt;
    }
    // The updater's journal may not be planted at all (its recovery would act on it).
    std::filesystem::remove(install.data() / "autoupdate.journal");
    name = "autoupdate.journal";
    EXPECT_FALSE(api::PatchServerApi::downloadLauncherUpdate(server.url()));
    EXPECT_FALSE(install.exists("vorn/autoupdate.journal"));
    name = "launcher-3.zip";
    EXPECT_TRUE(api::PatchServerApi::downloadLauncherUpdate(server.url()));
    EXPECT_EQ(install.read("vorn/launcher-3.zip"), "ZIP");
}

TEST_F(PatchServerApiTest, DownloadsAnsweredWithAnErrorStoreNothing) {
    // Both name headers are valid and sent on all three paths, so only the status 500 can be the
    // reason that nothing is stored.
    for (const char* path : {"/get-image", "/get-new-version", "/get-os"})
        serve("GET", path, 500, "error page", {{"Imagem", "bg.png"}, {"filename", "pkg.zip"}});
    server.start();
    install.write("vorn/img/bg.gif", "old");
    EXPECT_EQ(api::PatchServerApi::downloadBackground(server.url()), "");
    EXPECT_FALSE(api::PatchServerApi::downloadLauncherUpdate(server.url()));
    EXPECT_FALSE(api::PatchServerApi::downloadSecurityModule(server.url()));
    EXPECT_EQ(install.read("vorn/img/bg.gif"), "old");
    EXPECT_FALSE(install.exists("vorn/img/bg.png"));
    EXPECT_FALSE(install.exists("vorn/pkg.zip"));
    EXPECT_FALSE(install.exists("vorn/vornsecurity.zip"));
}

TEST_F(PatchServerApiTest, NewVersionIsStoredUnderTheHeaderName) {
    serve("GET", "/get-new-version", 200, "ZIPDATA", {{"filename", "launcher-2.zip"}});
    server.start();
    EXPECT_TRUE(api::PatchServerApi::downloadLauncherUpdate(server.url()));
    EXPECT_EQ(install.read("vorn/launcher-2.zip"), "ZIPDATA");
}

// A site of launchers of both systems: each launcher takes its own system's version and release
// (under Wine, the Windows build takes the Windows ones); a site of one system still serves all.
TEST_F(PatchServerApiTest, EachSystemTakesItsOwnReleaseFromASiteOfBoth) {
    serve("GET", "/config/version/windows", 200, R"({"version":"9.0.0.1","force_update":0})");
    serve("GET", "/config/version/linux", 200, R"({"version":"9.0.0.2","force_update":-1})");
    serve("GET", "/config/version", 200, R"({"version":"1.0.0.9","force_update":0})");
    serve("GET", "/get-new-version/windows", 200, "WINDOWS RELEASE", {{"filename", "vornpatcher-9.0.0.1.zip"}});
    serve("GET", "/get-new-version/linux", 200, "LINUX RELEASE", {{"filename", "vornpatcher-9.0.0.2.zip"}});
    serve("GET", "/get-new-version", 200, "COMMON RELEASE", {{"filename", "vornpatcher-1.0.0.9.zip"}});
    server.start();
    const bool windows = std::string(platform::releaseSystem()) == "windows";
    const api::LauncherVersion version = api::PatchServerApi::fetchLastVersion(server.url());
    EXPECT_EQ(version.version, windows ? "9.0.0.1" : "9.0.0.2");
    EXPECT_EQ(version.forceUpdate, windows ? "0" : "-1");
    const auto release = api::PatchServerApi::downloadLauncherUpdate(server.url());
    ASSERT_TRUE(release);
    EXPECT_EQ(test::readBytes(*release), windows ? "WINDOWS RELEASE" : "LINUX RELEASE");
    EXPECT_FALSE(install.exists("vorn/vornpatcher-1.0.0.9.zip"));
}

TEST_F(PatchServerApiTest, ASiteOfOneSystemAnswersTheCommonRoutes) {
    serve("GET", "/config/version", 200, R"({"version":"1.0.0.9","force_update":0})");
    serve("GET", "/get-new-version", 200, "COMMON RELEASE", {{"filename", "vornpatcher-1.0.0.9.zip"}});
    server.start();
    EXPECT_EQ(api::PatchServerApi::fetchLastVersion(server.url()).version, "1.0.0.9");
    const auto release = api::PatchServerApi::downloadLauncherUpdate(server.url());
    ASSERT_TRUE(release);
    EXPECT_EQ(test::readBytes(*release), "COMMON RELEASE");
}

TEST_F(PatchServerApiTest, SecurityModuleIsUnpackedIntoTheDataFolder) {
    const std::string good = test::zipOf({{"vornsecurity.dll", "MODULE"}});
    const std::string evil = test::zipOf({{"../outside.dll", "EVIL"}});
    std::string answer = good;
    // Serves whatever the answer holds at the time of the request; the test swaps in a good
    // archive, a damaged one and one with an entry that climbs out of the folder.
    server.http().Get("/get-os", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/zip");
    });
    server.start();
    EXPECT_TRUE(api::PatchServerApi::downloadSecurityModule(server.url()));
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "MODULE");
    // The downloaded archive is only a step on the way: it must be gone after unpacking, and also
    // after the failed attempt below.
    EXPECT_FALSE(install.exists("vorn/vornsecurity.zip"));

    // Starts with the signature of a zip entry but has no usable structure after it, so a look at
    // the first bytes alone would not reject it.
    answer = "PK\x03\x04garbage";
    EXPECT_FALSE(api::PatchServerApi::downloadSecurityModule(server.url()));
    EXPECT_FALSE(install.exists("vorn/vornsecurity.zip"));
    answer = evil;
    EXPECT_FALSE(api::PatchServerApi::downloadSecurityModule(server.url()));
    EXPECT_FALSE(install.exists("outside.dll"));
    EXPECT_FALSE(api::PatchServerApi::downloadSecurityModule(server.url() + "/missing"));
}

TEST_F(PatchServerApiTest, ImageStreamReturnsAnyBodyAndFollowsRedirects) {
    serve("GET", "/missing.png", 404, "error page");
    server.http().Get("/moved.png",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/real.png"); });
    serve("GET", "/real.png", 200, "PNGDATA");
    server.start();
    // Unlike the operations in the table, this one does not look at the status: the body of a 404
    // is handed to the caller as it is.
    EXPECT_EQ(api::PatchServerApi::fetchImage(server.url() + "/missing.png"), "error page");
    EXPECT_EQ(api::PatchServerApi::fetchImage(server.url() + "/moved.png"), "PNGDATA");
    // The last request is the one that followed the redirect, so the Accept header must be sent
    // again there.
    EXPECT_EQ(server.last().header("Accept"), "image/*");
}

TEST_F(PatchServerApiTest, SendLogPostsTheCurrentFoldersLogAndDeletesIt) {
    serve("POST", "/send-log", 200, "");
    server.start();
    const auto cwd = std::filesystem::current_path();
    // The log is looked up relative to the current folder, so the test has to move there; the
    // earlier folder is set again afterwards because it belongs to the whole process and later
    // tests share it.
    std::filesystem::current_path(install.root());
    EXPECT_FALSE(api::PatchServerApi::sendLog(server.url(), "tok"));
    // Without a log the answer is false and the server must not be contacted at all.
    EXPECT_TRUE(server.requests().empty()) << "no request without the log";
    install.write("vorn/vorn/vornArchives.log", "line1\nline2\n");
    EXPECT_TRUE(api::PatchServerApi::sendLog(server.url(), "tok"));
    std::filesystem::current_path(cwd);
    const auto seen = server.last();
    EXPECT_EQ(seen.path, "/send-log");
    EXPECT_EQ(seen.header("Token"), "tok");
    EXPECT_EQ(seen.body, "line1\nline2\n");
    // The log is deleted once the server has accepted it, so the same lines are not sent a second
    // time.
    EXPECT_FALSE(install.exists("vorn/vorn/vornArchives.log"));
}

}  // namespace
}  // namespace vorn
