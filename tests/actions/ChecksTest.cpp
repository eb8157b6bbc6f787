#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/PlayChecks.h"
#include "actions/RefreshChecks.h"
#include "actions/RunCompletion.h"
#include "actions/ShowChecks.h"
#include "common/Error.h"
#include "common/Text.h"
#include "store/MessageKeys.h"
#include "support/TempInstall.h"

namespace vorn::actions {
namespace {

// Answers the checks from fixed facts and notes each call, so the order and the stops show.
struct Facts : Environment {
    std::string status = "on";
    bool archiveRecorded = true;
    bool archiveExists = true;
    api::LauncherVersion version{"1.0", "0"};
    int clients = 0;
    bool sandbox = false;
    bool moduleDownloads = true;
    std::string maxClients = "2";
    std::string gameProgram = "game.exe";
    std::vector<std::string> calls;

    std::string serverStatus(const std::string&) override { return note("status"), status; }
    void recoverInterruptedWork(const std::string&) override { note("recover"); }
    bool mainArchiveExists(const std::string&) override { return archiveExists; }
    bool isMainArchiveAsRecorded(const std::string& name) override { return note("archive " + name), archiveRecorded; }
    api::LauncherVersion lastVersion(const std::string&) override { return note("version"), version; }
    // The launcher is 1.0; a release that did not install is named here.
    std::string didNotInstall;
    bool told = false;
    startup::ReleaseState reviewRelease(const std::string& offered) override {
        if (offered == "1.0") return startup::ReleaseState::Current;
        if (!didNotInstall.empty() && offered == didNotInstall) return startup::ReleaseState::DidNotInstall;
        return offered > "1.0" ? startup::ReleaseState::Newer : startup::ReleaseState::NotNewer;
    }
    bool takeReleaseMistakeNotice() override { return !std::exchange(told, true); }
    int countClients(const std::string& program) override { return note("count " + program), clients; }
    store::Configuration readConfiguration() override {
        note("read");
        store::Configuration c;
        c.serverUrl = "http://server";
        c.mainArchive = "data.grf";
        c.gameProgram = gameProgram;
        c.expectedSecurityHash = "EXPECTED";
        c.maxClientsText = maxClients;
        c.maxClients = parseInt32(maxClients);
        return c;
    }
    void refreshConfiguration(const std::string& url) override { note("refresh " + url); }
    bool isSandboxMachine(const store::Configuration&) override { return sandbox; }
    void deleteClientLibraries() override { note("delete libraries"); }
    bool downloadSecurityModule(const std::string& url) override { return note("module " + url), moduleDownloads; }
    void note(const std::string& call) { calls.push_back(call); }
};

namespace msg = store::msg;

store::Configuration configuration() {
    store::Configuration c;
    c.mainArchive = "data.grf";
    c.gameProgram = "game.exe";
    return c;
}

TEST(ShowChecks, DecisionsInTheirOrder) {
    const struct {
        const char* what;
        std::string status;
        bool archiveRecorded;
        api::LauncherVersion version;
        int clients;
        bool sandbox;
        ShowDecision decision;
        bool archiveExists = true;
        std::string dataPackage = {};
    } cases[] = {
        // clang-format off
        {"server off", "off", true, {"1.0", "0"}, 0, false, {msg::kServerOffline, "", false, false}},
        {"archive missing", "on", true, {"1.0", "0"}, 0, false, {msg::kDataMissing, "", false, false, false}, false},
        {"archive missing, a data package to offer", "on", true, {"1.0", "0"}, 0, false,
         {msg::kDataMissing, "", false, false, true}, false, "http://server/files/data.grf"},
        {"archive changed", "on", false, {"1.0", "0"}, 0, false, {msg::kGameFilesModified, " (data.grf)", false, false}},
        {"newer launcher", "on", true, {"2.0", "0"}, 0, false, {"", "", true, true, false, "2.0"}},
        {"forced launcher", "on", true, {"2.0", " -1\r\n"}, 0, false,
         {msg::kLauncherUpdateRequired, "", true, false, false, "2.0"}},
        {"older launcher offered", "on", true, {"0.9", "-1"}, 0, false, {"", "", false, true}},
        {"no version offered", "on", true, {"", "-1"}, 0, false, {"", "", false, true}},
        {"clients running", "on", true, {"1.0", "0"}, 2, false, {msg::kGameAlreadyRunning, " (2)", false, false}},
        {"all well", "on", true, {"1.0", "0"}, 0, false, {"", "", false, true}},
        {"test machine", "off", false, {"2.0", "-1"}, 0, true, {"", "", false, true}},
        // clang-format on
    };
    for (const auto& c : cases) {
        Facts facts;
        facts.status = c.status;
        facts.archiveRecorded = c.archiveRecorded;
        facts.archiveExists = c.archiveExists;
        facts.version = c.version;
        facts.clients = c.clients;
        store::Configuration shown = configuration();
        shown.dataPackageUrl = c.dataPackage;
        const ShowFindings found = runShowChecks("http://server", shown, c.sandbox, facts);
        EXPECT_EQ(decideShow(found, shown, c.sandbox), c.decision) << c.what;
    }
}

// A release whose install left the launcher as it was is never offered again: the player is told
// once and plays on; forced, the show stops on a message naming the server's mistake.
TEST(ShowChecks, AReleaseThatDidNotInstallIsNotOfferedAgain) {
    Facts facts;
    facts.version = {"2.0", "0"};
    facts.didNotInstall = "2.0";
    const ShowDecision first =
        decideShow(runShowChecks("http://server", configuration(), false, facts), configuration(), false);
    EXPECT_FALSE(first.offerNewVersion);
    EXPECT_TRUE(first.startUpdateRun);
    EXPECT_EQ(first.noticeKey, msg::kReleaseDidNotInstall);
    EXPECT_EQ(first.noticeSuffix, " (2.0)");
    const ShowDecision second =
        decideShow(runShowChecks("http://server", configuration(), false, facts), configuration(), false);
    EXPECT_TRUE(second.noticeKey.empty()) << "told once";
    EXPECT_TRUE(second.startUpdateRun);

    facts.version = {"2.0", "-1"};
    const ShowDecision forced =
        decideShow(runShowChecks("http://server", configuration(), false, facts), configuration(), false);
    EXPECT_EQ(forced, (ShowDecision{msg::kReleaseDoesNotInstall, " (2.0)", false, false}));
}

TEST(ShowChecks, TheFirstStopEndsTheChecksAndTestMachinesSkipTheServer) {
    Facts facts;
    facts.status = "off";
    runShowChecks("http://server", configuration(), false, facts);
    EXPECT_EQ(facts.calls, std::vector<std::string>{"status"});

    Facts sandbox;
    runShowChecks("http://server", configuration(), true, sandbox);
    EXPECT_EQ(sandbox.calls, (std::vector<std::string>{"recover", "version", "count game.exe"}));

    Facts noProgram;
    store::Configuration withoutProgram = configuration();
    withoutProgram.gameProgram.clear();
    EXPECT_EQ(runShowChecks("http://server", withoutProgram, false, noProgram).runningClients, 0);
    EXPECT_EQ(noProgram.calls, (std::vector<std::string>{"status", "recover", "archive data.grf", "version"}));
}

TEST(PlayChecks, DecisionsInTheirOrder) {
    test::TempInstall install;
    install.write("game.exe", "client");
    // Every click reads the configuration, refreshes it from the server, reads it again and
    // repairs interrupted work; `calls` lists what follows.
    const std::vector<std::string> always = {"read", "refresh http://server", "read", "recover"};
    const struct {
        const char* what;
        bool archiveRecorded;
        std::string securityHash;
        bool moduleDownloads;
        bool sandbox;
        int clients;
        const char* statusKey;
        bool start;
        std::vector<std::string> calls;
    } cases[] = {
        // clang-format off
        {"archive changed", false, "EXPECTED", true, false, 0, msg::kGameFilesModified, false, {"archive data.grf"}},
        {"module missing", true, "OLD", false, false, 0, msg::kProtectionNotVerified, false,
         {"archive data.grf", "delete libraries", "module http://server"}},
        {"module fetched", true, "OLD", true, false, 1, "", true,
         {"archive data.grf", "delete libraries", "module http://server", "count game.exe"}},
        {"at the limit", true, "EXPECTED", true, false, 2, msg::kClientLimitReached, false,
         {"archive data.grf", "delete libraries", "count game.exe"}},
        {"test machine", false, "OLD", false, true, 0, "", true, {"delete libraries", "count game.exe"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        Facts facts;
        facts.archiveRecorded = c.archiveRecorded;
        facts.moduleDownloads = c.moduleDownloads;
        facts.sandbox = c.sandbox;
        facts.clients = c.clients;
        const PlayDecision d = checkPlay(c.securityHash, facts);
        EXPECT_EQ(d.statusKey, c.statusKey) << c.what;
        EXPECT_EQ(d.startClient, c.start) << c.what;
        EXPECT_EQ(d.program, c.start ? install.root() / "game.exe" : std::filesystem::path()) << c.what;
        std::vector<std::string> calls = always;
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(facts.calls, calls) << c.what;
        EXPECT_EQ(d.serverUrl, "http://server") << c.what;
    }
}

// The configuration comes from the server: Play starts only a program of the program folder, never
// one the server could have put below "vorn/" (a background picture's name, a download) or one
// elsewhere on the machine.
TEST(PlayChecks, OnlyAProgramOfTheProgramFolderStarts) {
    test::TempInstall install;
    install.write("game.exe", "client");
    install.write("vorn/img/x.exe", "a picture's bytes");
    install.write("Jogos Ação/cliente.exe", "client");
#ifndef _WIN32
    // A link in the program folder to a program elsewhere, or into "vorn/".
    std::filesystem::create_symlink("/bin/sh", install.root() / "shell.exe");
    std::filesystem::create_symlink(install.root() / "vorn/img/x.exe", install.root() / "picture.exe");
    for (const char* link : {"shell.exe", "picture.exe"}) {
        Facts facts;
        facts.gameProgram = link;
        EXPECT_FALSE(checkPlay("EXPECTED", facts).startClient) << link;
    }
#endif
    struct Case {
        std::string program;
        const char* statusKey;  // empty: it starts
    };
    for (const Case& c :
         {Case{"vorn/img/x.exe", msg::kProgramRefused}, Case{"VORN./img/x.exe", msg::kProgramRefused},
          Case{"vorn\\img\\x.exe", msg::kProgramRefused},
          Case{install.root().string() + "/game.exe", msg::kProgramRefused}, Case{"../game.exe", msg::kProgramRefused},
          Case{"missing.exe", msg::kGameProgramMissing}, Case{"img", msg::kGameProgramMissing},
          Case{"game.exe:stream", msg::kProgramRefused}, Case{"Jogos Ação/cliente.exe", ""}, Case{"./game.exe", ""}}) {
        Facts facts;
        facts.gameProgram = c.program;
        const PlayDecision d = checkPlay("EXPECTED", facts);
        EXPECT_EQ(d.startClient, std::string(c.statusKey).empty()) << c.program;
        EXPECT_EQ(d.statusKey, c.statusKey) << c.program;
    }
}

TEST(PlayChecks, AClientLimitThatIsNoNumberRaisesOnceTheClientsAreCounted) {
    Facts facts;
    facts.maxClients = "two";
    try {
        checkPlay("EXPECTED", facts);
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'two' is not a valid integer value");
    }
    EXPECT_EQ(facts.calls.back(), "count game.exe");
}

TEST(RefreshChecks, DecisionsInTheirOrder) {
    const struct {
        const char* what;
        int clients;
        bool archiveRecorded;
        bool sandbox;
        RefreshDecision decision;
        std::vector<std::string> calls;
    } cases[] = {
        // clang-format off
        {"clients running", 1, true, false, {true, "", "", false}, {"read", "count game.exe"}},
        {"archive changed", 0, false, false, {false, msg::kGameFilesModified, " (data.grf)", false},
         {"read", "count game.exe", "recover", "archive data.grf"}},
        {"all well", 0, true, false, {false, "", "", true}, {"read", "count game.exe", "recover", "archive data.grf"}},
        {"test machine", 0, false, true, {false, "", "", true}, {"read", "count game.exe", "recover"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        Facts facts;
        facts.clients = c.clients;
        facts.archiveRecorded = c.archiveRecorded;
        facts.sandbox = c.sandbox;
        EXPECT_EQ(checkRefresh(facts), c.decision) << c.what;
        EXPECT_EQ(facts.calls, c.calls) << c.what;
    }
}

TEST(RunCompletion, AShowsRunGivesPlayBackAndMayOfferAPackageOrTheAdvertisement) {
    store::Configuration both;
    both.dataPackageUrl = "http://server/data.grf";
    both.advertisement = "http://server/ad.png";
    store::Configuration adOnly;
    adOnly.advertisement = both.advertisement;
    using Offer = RunCompletion::Offer;
    const struct {
        const char* what;
        RunKind kind;
        store::Configuration configuration;
        bool dataArchivePresent;
        RunCompletion done;
    } cases[] = {
        {"data archive missing", RunKind::Show, both, false, {true, Offer::DataPackage}},
        {"data archive there", RunKind::Show, both, true, {true, Offer::Advertisement}},
        {"no package to offer", RunKind::Show, adOnly, false, {true, Offer::Advertisement}},
        {"nothing to offer", RunKind::Show, {}, false, {true, Offer::None}},
        {"the manual check", RunKind::Manual, both, false, {false, Offer::None}},
    };
    for (const auto& c : cases) EXPECT_EQ(completeRun(c.kind, c.configuration, c.dataArchivePresent), c.done) << c.what;
}

}  // namespace
}  // namespace vorn::actions
