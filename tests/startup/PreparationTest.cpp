#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <mutex>

#include "common/Error.h"
#include "common/Json.h"
#include "game/GameClient.h"
#include "net/HttpClient.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "startup/ListFixLedger.h"
#include "startup/PreparationWorker.h"
#include "startup/RemoteConfiguration.h"
#include "startup/SplashTexts.h"
#include "startup/StartupContext.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "support/GrfBytes.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;

// What the splash would show of a preparation: its status steps, a fix's download progress, and
// its end.
struct RecordingSteps {
    JobContext context() {
        return JobContext([this](const JobReport& r) {
            if (const auto* progress = r.eventAs<startup::FixDownloadProgress>()) {
                this->progress.push_back(progress->percent);
            } else {
                const auto* step = r.eventAs<startup::PreparationStep>();
                const int bar = step ? step->barStep : 0;
                events.push_back("status " + r.text + (bar ? " bar" + std::to_string(bar) : ""));
            }
        });
    }
    std::vector<std::string> events;
    std::vector<int> progress;
};

class PreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::writeLanguageSetting(1);  // the steps in Brazilian Portuguese
        install.write("vorn/vornsecurity.dll", "MODULE");
        store::writeConfigPairs({"URL_BASE", site.server.url(), "GRF_NAME", "data.grf", "HASH_SECURITY",
                                 store::fileFingerprint(install.data() / "vornsecurity.dll")},
                                install.data());
        install.write("data.grf", test::grfArchive("GRFDATA"));
        install.write("vorn/vorn.json", "[]");
        ctx.serverUrl = site.server.url();
        ctx.liveChannel = "streamer";
    }
    void run() {
        try {
            startup::PreparationWorker::run(ctx, steps.context());
        } catch (const std::exception& e) {
            steps.events.push_back(std::string("error ") + e.what());
            return;
        }
        steps.events.push_back(std::string("finish live=") + (ctx.liveOnline ? "1" : "0"));
    }
    TempInstall install;
    test::PrepServer site;
    startup::StartupContext ctx;
    RecordingSteps steps;
};

TEST_F(PreparationTest, FirstStartRunsEveryStepInOrder) {
    run();
    // This system's version first; a site of one system answers only the common one.
    const std::string systemVersion = std::string("GET /config/version/") + platform::releaseSystem();
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"POST /get-archives", "GET /live/streamer", "GET /get-style",
                                                      "POST /sandbox", "GET /get-vornproc", "GET /get-address",
                                                      systemVersion, "GET /config/version", "GET /get-list-fix"}));
    EXPECT_EQ(steps.events,
              (std::vector<std::string>{"status Preparando arquivos... bar1", "status Autenticando... bar2",
                                        "status Criando backup dos arquivos importantes...", "finish live=1"}));
    EXPECT_TRUE(install.exists("Custom GRF"));
    EXPECT_EQ(install.read("backupGrf/data.grf"), test::grfArchive("GRFDATA"));
    EXPECT_EQ(install.read("backupGrf/vorn.json"), "[]");
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[]");
    EXPECT_EQ(install.read("vorn/vorn.style"), "STYLE");
    EXPECT_EQ(install.read("vorn/vorn.sandbox"), "SB");

    // The second start finds the backup and posts no backup status.
    steps.events.clear();
    install.write("data.grf", "CHANGED");
    run();
    EXPECT_EQ(steps.events, (std::vector<std::string>{"status Preparando arquivos... bar1",
                                                      "status Autenticando... bar2", "finish live=1"}));
    EXPECT_EQ(install.read("backupGrf/data.grf"), test::grfArchive("GRFDATA"))
        << "an existing backup is never refreshed";
}

// The configured archive does not exist, so the backup never gains one and both runs post the
// backup status again. The missing archive is no error, and vorn.json is still copied.
TEST_F(PreparationTest, MissingMainArchiveBacksUpTheLedgersEveryTime) {
    store::writeConfigPairs({"URL_BASE", site.server.url(), "GRF_NAME", "absent.grf", "HASH_SECURITY",
                             store::fileFingerprint(install.data() / "vornsecurity.dll")},
                            install.data());
    run();
    run();
    int backups = 0;
    for (const auto& e : steps.events) backups += e == "status Criando backup dos arquivos importantes...";
    EXPECT_EQ(backups, 2);
    EXPECT_TRUE(install.exists("backupGrf/vorn.json"));
    EXPECT_FALSE(install.exists("backupGrf/absent.grf"));
}

// The start's backup is made after what a killed merge left is repaired, never of a half-merged
// archive (whose backup would restore into "files modified").
TEST_F(PreparationTest, TheBackupIsMadeOfTheRepairedArchive) {
    const std::string whole = install.read("data.grf");
    store::writeConfigPairs({"data", store::fileFingerprint(install.root() / "data.grf")}, install.data(),
                            "vorn.system");
    install.write("vorn/grfmerge.pending",
                  R"([{"archive":"data.grf","size":)" + std::to_string(whole.size()) + R"(,"recordKey":"data"}])");
    install.write("data.grf", whole + std::string(5000, 'x'));  // blocks a killed merge appended
    run();
    EXPECT_EQ(steps.events.back(), "finish live=1");
    EXPECT_EQ(install.read("data.grf"), whole);
    EXPECT_EQ(install.read("backupGrf/data.grf"), whole);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
}

// An archive its record does not describe is not backed up (such a backup would never be whole,
// and be made again at every start).
TEST_F(PreparationTest, AnArchiveItsRecordDoesNotDescribeIsNotBackedUp) {
    store::writeConfigPairs({"data", "NOT THIS ARCHIVE'S"}, install.data(), "vorn.system");
    run();
    EXPECT_FALSE(install.exists("backupGrf/data.grf"));
    EXPECT_FALSE(install.exists("backupGrf/vorn.system"));
}

// A fix is recorded only once it has arrived and been unpacked; one that fails is logged and
// passed over for this start (the fixes after it still come), and offered again at the next.
// A fix's files are durable under their new names before the fix ledger records it: every folder
// they were renamed into (and the ones made for them) is flushed before the ledger is written.
TEST_F(PreparationTest, AFixsFoldersAreFlushedBeforeItIsRecorded) {
#ifdef _WIN32
    GTEST_SKIP() << "NTFS journals its names: a folder has nothing to flush";
#endif
    site.server.http().Get("/fix/deep.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(test::zipOf({{"data/texture/new.bmp", "BMP"}}), "application/zip");
    });
    site.listFix = R"([{"id":7,"url_fix":")" + site.server.url() + R"(/fix/deep.zip"}])";
    std::vector<std::filesystem::path> flushed;
    platform::setDiskFlushObserver([&](const std::filesystem::path& p) { flushed.push_back(p); });
    run();
    platform::setDiskFlushObserver({});
    EXPECT_EQ(install.read("data/texture/new.bmp"), "BMP");
    // The last flush of `p` before the ledger's write (or none: -1).
    const auto at = [&](const std::filesystem::path& p, long before) {
        long found = -1;
        for (long i = 0; i < before; ++i)
            if (flushed[static_cast<size_t>(i)] == p) found = i;
        return found;
    };
    // The ledger's last write (the one that records the fix) is flushed, as a temporary file
    // beside it, before it takes its name.
    long ledgerWrite = -1;
    for (size_t i = 0; i < flushed.size(); ++i)
        if (flushed[i].parent_path() == install.data() &&
            platform::pathText(flushed[i].filename()).find("vorn.listFix") != std::string::npos)
            ledgerWrite = static_cast<long>(i);
    ASSERT_GE(ledgerWrite, 0);
    for (const std::filesystem::path& folder :
         {install.root() / "data" / "texture", install.root() / "data", install.root()})
        EXPECT_GE(at(folder, ledgerWrite), 0) << platform::pathText(folder) << " is not flushed before the record";
}

TEST_F(PreparationTest, ListFixesAreRecordedOnlyOnceTheyHaveArrived) {
    const std::string base = site.server.url();
    site.listFix = R"([{"id":1,"url_fix":")" + base + R"(/fix/1.zip"},{"id":2,"url_fix":")" + base +
                   R"(/fix/2.zip"},{"id":3,"url_fix":")" + base + R"(/fix/3.zip"},{"id":4,"url_fix":")" + base +
                   R"(/fix/4.zip"}])";
    site.failingFix = "3";
    install.write("vorn/vorn.listFix", "[2]");
    run();
    EXPECT_EQ(steps.events.back(), "finish live=1") << "a failed fix does not stop the start";
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[2,1,4]\r\n");
    EXPECT_EQ(install.read("fix1.txt"), "fix 1");
    EXPECT_FALSE(install.exists("fix2.txt"));
    EXPECT_FALSE(install.exists("fix3.txt")) << "fix 3 failed to download";
    EXPECT_EQ(install.read("fix4.txt"), "fix 4");
    EXPECT_FALSE(install.exists("fileFix.zip"));
    EXPECT_FALSE(install.exists("fileFix.zip.part"));
    EXPECT_NE(install.read("vorn/vorn.log").find("A list fix was not installed (" + base + "/fix/3.zip)"),
              std::string::npos);
    int extracted = 0;
    for (const auto& e : steps.events) extracted += e == "status Extraindo arquivo de segurança...";
    EXPECT_EQ(extracted, 2);
    EXPECT_FALSE(steps.progress.empty());

    // The failed fix is offered again at the next start, and recorded once it arrives.
    site.failingFix = "";
    steps.events.clear();
    run();
    EXPECT_EQ(install.read("fix3.txt"), "fix 3");
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[2,1,4,3]\r\n");
    EXPECT_EQ(steps.events.back(), "finish live=1");
    const auto before = site.paths().size();
    run();
    for (size_t i = before; i < site.paths().size(); ++i) EXPECT_EQ(site.paths()[i].find("/fix/"), std::string::npos);
}

// A list-fix ledger that cannot be read is kept aside and started again: every fix is fetched
// again (before, no new fix was ever installed).
TEST_F(PreparationTest, ADamagedFixLedgerIsSetAsideAndTheFixesComeAgain) {
    site.listFix = R"([{"id":1,"url_fix":")" + site.server.url() + R"(/fix/1.zip"}])";
    install.write("vorn/vorn.listFix", "{not an array");
    run();
    EXPECT_EQ(steps.events.back(), "finish live=1");
    EXPECT_EQ(install.read("fix1.txt"), "fix 1");
    EXPECT_EQ(install.read("vorn/vorn.listFix.damaged"), "{not an array");
    EXPECT_EQ(parseJson(install.read("vorn/vorn.listFix")), parseJson("[1]"));
}

// With its twin readable, a damaged ledger is taken back from it: the fixes it recorded are not
// installed again over the newer files of later updates.
TEST_F(PreparationTest, ADamagedFixLedgerIsTakenBackFromItsTwin) {
    site.listFix = R"([{"id":1,"url_fix":")" + site.server.url() + R"(/fix/1.zip"},{"id":2,"url_fix":")" +
                   site.server.url() + R"(/fix/2.zip"}])";
    install.write("vorn/vorn.listFix", "[1]\r\n");
    install.write("vorn/vorn.listFix.copy", "[1]\r\n");
    install.write("fix1.txt", "a newer file of a later update");
    install.write("vorn/vorn.listFix", "[1,");  // a write the disk lost
    run();
    EXPECT_EQ(install.read("fix1.txt"), "a newer file of a later update") << "fix 1 is not installed again";
    EXPECT_EQ(install.read("fix2.txt"), "fix 2");
    EXPECT_EQ(parseJson(install.read("vorn/vorn.listFix")), parseJson("[1,2]"));
    EXPECT_EQ(install.read("vorn/vorn.listFix.copy"), install.read("vorn/vorn.listFix"));
    EXPECT_EQ(install.read("vorn/vorn.listFix.damaged"), "[1,");
}

// Fixes that cannot be installed (an error answer, a body that is no zip, an empty or missing
// address, an entry that is no fix) cost themselves, never the start.
TEST_F(PreparationTest, AFixThatCannotBeInstalledIsPassedOverAndTheStartGoesOn) {
    const std::string base = site.server.url();
    for (const std::string& entry :
         {R"({"id":7,"url_fix":")" + base + R"(/no-such-fix.zip"})",
          R"({"id":7,"url_fix":")" + base + R"(/get-style"})", std::string(R"({"id":7,"url_fix":""})"),
          std::string(R"({"id":7})"), std::string(R"("not a fix")"), std::string(R"({"id":"x","url_fix":"u"})")}) {
        site.listFix = "[" + entry + R"(,{"id":8,"url_fix":")" + base + R"(/fix/8.zip"}])";
        steps.events.clear();
        std::filesystem::remove(install.data() / "vorn.listFix");
        run();
        EXPECT_EQ(steps.events.back(), "finish live=1") << entry;
        EXPECT_EQ(parseJson(install.read("vorn/vorn.listFix")), parseJson("[8]")) << entry;
        EXPECT_FALSE(install.exists("fileFix.zip")) << entry;
    }
}

TEST_F(PreparationTest, NewLauncherVersionAndSecurityModuleAreFetched) {
    site.version = "9.9.9.9";
    // The configuration still holds the fingerprint of "MODULE", so these bytes no longer match it
    // and the module is fetched again.
    install.write("vorn/vornsecurity.dll", "OLD MODULE");
    ctx.liveChannel = "offline";
    run();
    EXPECT_NE(std::find(steps.events.begin(), steps.events.end(), "status Baixando arquivos de configuração..."),
              steps.events.end());
    EXPECT_NE(std::find(steps.events.begin(), steps.events.end(), "status Baixando arquivos importantes..."),
              steps.events.end());
    // Preparation only stores the new launcher's archive in the data folder; the test expects its
    // bytes as sent.
    EXPECT_EQ(install.read("vorn/launcher-new.zip"), "NEW");
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "NEW MODULE");
    EXPECT_EQ(steps.events.back(), "finish live=0");
}

// A security module that is missing (an antivirus took it) is fetched like one that differs.
TEST_F(PreparationTest, AMissingSecurityModuleIsFetched) {
    std::filesystem::remove(install.data() / "vornsecurity.dll");
    site.listFix = R"([{"id":1,"url_fix":")" + site.server.url() + R"(/fix/1.zip"}])";
    run();
    EXPECT_EQ(steps.events.back(), "finish live=1");
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "NEW MODULE");
    EXPECT_EQ(install.read("fix1.txt"), "fix 1");
}

TEST_F(PreparationTest, UnreachableServerStopsAtTheFirstRequest) {
    ctx.serverUrl = "http://127.0.0.1:" + std::to_string(test::closedPort());
    run();
    // Only the first status and the error are recorded; the authentication step is never reached.
    ASSERT_EQ(steps.events.size(), 2u);
    EXPECT_EQ(steps.events[1].rfind("error ", 0), 0u);
}

// The splash's texts follow the language setting; a table without the key falls back to English.
TEST(SplashTexts, DownloadProgressInEachLanguage) {
    TempInstall install;
    // A status of -1 gives the text without a percentage, while 0 is a real value and prints "0%".
    const struct {
        int language;
        int status;
        std::string expected;
    } cases[] = {
        {1, -1, "Aguarde, baixando arquivo de configuração..."},
        {1, 0, "Aguarde, baixando arquivo de configuração... 0%"},
        {1, 57, "Aguarde, baixando arquivo de configuração... 57%"},
        {0, 57, "Please wait, downloading the configuration file... 57%"},
        {2, -1, "Espere, descargando el archivo de configuración..."},
        {7, -1, "Please wait, downloading the configuration file..."},  // no such language: English
    };
    for (const auto& c : cases) {
        store::writeLanguageSetting(c.language);
        EXPECT_EQ(startup::splash_text::downloadText(c.status), c.expected) << c.language << " " << c.status;
    }
    // An older table that lacks the key: the English text, never an empty line.
    install.write("vorn/lang/br.json", R"({"101": "x"})");
    // The loop ended on language 7, which yields English anyway. Selecting 1 again makes the next
    // result depend on the key missing from br.json.
    store::writeLanguageSetting(1);
    EXPECT_EQ(startup::splash_text::downloadText(-1), "Please wait, downloading the configuration file...");
    // With no tables left at all, even the English one, the text comes from the constant in the
    // program.
    std::filesystem::remove_all(install.data() / "lang");
    EXPECT_EQ(startup::splash_text::downloadText(-1), store::msg::kSplashDownloading);
}

TEST(ListFixLedger, HandsOutTheFirstMissingFixAndRecordsOnRequest) {
    TempInstall install;
    const auto ledger = install.data() / "vorn.listFix";
    const std::string list = R"([{"id":1,"url_fix":"u1"},{"id":2,"url_fix":"u2"},{"id":3,"url_fix":"u3"}])";
    install.write("vorn/vorn.listFix", "[1,3]");
    auto fix = startup::firstMissingFix(list, ledger);
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->url, "u2");
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[1,3]") << "handing out records nothing";
    startup::recordFix(ledger, fix->id);
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[1,3,2]\r\n");
    EXPECT_FALSE(startup::firstMissingFix(list, ledger));

    std::filesystem::remove(ledger);
    EXPECT_EQ(startup::firstMissingFix(list, ledger)->url, "u1");
    startup::recordFix(ledger, 1);
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[1]\r\n");
    install.write("vorn/vorn.listFix", R"({"a":1})");
    EXPECT_THROW(startup::recordFix(ledger, 1), Error);

    struct Case {
        const char* list;
        const char* ledger;
        const char* result;  // nullptr: nothing handed out
    } quiet[] = {{"not json", "[]", nullptr},
                 {R"({"id":1})", "[]", nullptr},
                 {R"([5,{"id":1,"url_fix":"u"}])", "[]", "u"},  // an entry that is no fix is passed over
                 {R"([{"id":1}])", "[]", nullptr},
                 {R"([{"id":"x","url_fix":"x"},{"id":2,"url_fix":"u2"}])", "[]", "u2"},
                 {R"([{"url_fix":"none"}])", "[]", "none"},
                 {R"([{"id":null,"url_fix":"n"},{"id":4,"url_fix":"u4"}])", "[-1]", "u4"},
                 {R"([{"id":1,"url_fix":"u"}])", R"({"a":1})", nullptr}};
    for (const auto& c : quiet) {
        install.write("vorn/vorn.listFix", c.ledger);
        const auto got = startup::firstMissingFix(c.list, ledger);
        if (got) {
            EXPECT_FALSE(startup::firstMissingFix(c.list, ledger, {got->id})) << c.list << ": skipped this start";
        }
        if (c.result) {
            ASSERT_TRUE(got) << c.list;
            EXPECT_EQ(got->url, c.result) << c.list;
        } else {
            EXPECT_FALSE(got) << c.list;
        }
    }
}

TEST(RemoteConfiguration, ReplacesTheFileOnlyWhenTheServerSendsOne) {
    TempInstall install;
    test::LoopbackServer server;
    // Captured by reference, so the test switches the server's reply by assigning it: empty means
    // 304, anything else is sent as the new configuration with 202.
    std::string answer;
    server.http().Post("/get-config-json", [&](const httplib::Request&, httplib::Response& res) {
        if (answer.empty()) {
            res.status = 304;
            return;
        }
        res.status = 202;
        res.set_content(R"({"lasthashconfig":")" + answer + R"("})", "application/json");
    });
    server.start();
    store::writeConfigPairs({"URL_BASE", server.url(), "Token", "t1", "IMAGE_SPLASH", "https://x/s.png"},
                            install.data());
    const std::string before = install.read("vorn/config.json");
    startup::StartupContext ctx;
    // On a 304 the splash image and the token still come from the local file.
    EXPECT_EQ(startup::fetchRemoteConfiguration(ctx), "https://x/s.png");
    EXPECT_EQ(install.read("vorn/config.json"), before) << "unchanged byte for byte";
    EXPECT_EQ(ctx.token, "t1");
    EXPECT_EQ(ctx.liveChannel, "") << "no style file yet";
    // The request carries the fingerprint of the current file. It can be recomputed here only
    // because that file has not been replaced yet.
    EXPECT_EQ(server.last().header("lasthashconfig"), store::fileFingerprint(install.data() / "config.json"));

    // The replacement is produced by the same writer in another folder, so the server sends a
    // configuration that can really be read back.
    test::TempDir other;
    store::writeConfigPairs({"URL_BASE", server.url(), "Token", "t2"}, other.path(), "new.json");
    answer = test::readBytes(other.path() / "new.json");
    startup::fetchRemoteConfiguration(ctx);
    EXPECT_EQ(install.read("vorn/config.json"), answer);
    // The same context is reused, so the token must be overwritten from "t1" to "t2" after the
    // file is replaced.
    EXPECT_EQ(ctx.token, "t2");

    // The server would still send a configuration, but without a local file the call throws.
    std::filesystem::remove(install.data() / "config.json");
    EXPECT_THROW(startup::fetchRemoteConfiguration(ctx), std::exception);
}

}  // namespace
}  // namespace vorn
