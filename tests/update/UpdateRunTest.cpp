#include <gtest/gtest.h>

#include "common/Json.h"
#include "store/ConfiFile.h"
#include "store/Lang.h"
#include "support/Gzip.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/Vorn.Atualizacao.h"

namespace vorn {
namespace {

using test::TempInstall;
using test::UpdateServer;

std::string T(const std::string& key) { return LangText(key, "eng.json"); }

std::string VornArchive(const std::string& name, const std::string& content) {
    std::string d;
    const uint32_t n = static_cast<uint32_t>(name.size());
    for (int i = 0; i < 4; ++i) d += static_cast<char>((n >> (8 * i)) & 0xFF);
    d += name;
    for (int i = 0; i < 8; ++i) d += static_cast<char>((static_cast<uint64_t>(content.size()) >> (8 * i)) & 0xFF);
    return test::ZlibCompress(d + content);
}

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override { test::InstallGrfStandIns(install.Data().string()); }
    std::vector<std::string> Run(std::string* raised = nullptr) {
        TVornAtualizacao run;
        run.UrlServidor = server.Url();
        run.GrfMainName = "data.grf";
        run.Lang = "eng.json";
        auto events = test::RunAndRecord(run, raised);
        state = run.State();
        return events;
    }
    std::string Ledger() { return JsonCompact(ParseJson(install.Read("vorn/vorn.json"))); }
    std::vector<std::string> Ids() {
        std::vector<std::string> ids;
        for (const auto& e : ParseJson(install.Read("vorn/vorn.json"))) ids.push_back(JsonValueText(e["id"]));
        return ids;
    }
    static std::vector<std::string> UpToDate() { return {"status 10 " + T("115"), "status 100 " + T("117")}; }

    TempInstall install;
    UpdateServer server;
    TVornAtualizacao::RunState state{};
};

TEST_F(UpdateRunTest, EmptyListIsUpToDateAndCreatesTheLedger) {
    EXPECT_EQ(Run(), UpToDate());
    EXPECT_EQ(install.Read("vorn/vorn.json"), "[]");
    EXPECT_EQ(state, TVornAtualizacao::RunState::UpToDate);
}

TEST_F(UpdateRunTest, OnlyTheLastIdsDecide) {
    install.Write("vorn/vorn.json", R"([{"id":1,"file":"a"},{"id":3,"file":"c"}])");
    server.SetList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"},{"id":3,"gfile":"c.vorn","atype":"folder"}])");
    EXPECT_EQ(Run(), UpToDate());
    EXPECT_EQ(server.Downloads("b.vorn"), 0);
}

TEST_F(UpdateRunTest, FolderUpdatesUnpackRecordAndCheckAgain) {
    server.SetList(R"([{"id":1,"gfile":"one.vorn","atype":"folder"},{"id":2,"gfile":"patch.zip","atype":"folder"}])");
    const std::string archive = VornArchive("data\\readme.txt", "hello");
    server.SetFile("one.vorn", archive);
    server.SetFile("patch.zip", "zipbytes");
    install.Write("vorn/vorn.json", "[]");
    const auto events = Run();
    std::vector<std::string> head = {
        "status 10 " + T("115"),  "status 50 " + T("116"), "entry 0/2", "status 90 " + T("110") + " (one.vorn)"};
    ASSERT_GT(events.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), head);
    // Download progress, then the unpack status, then the next entry.
    auto it = std::find(events.begin(), events.end(), "status 90 " + T("136") + " one.vorn");
    ASSERT_NE(it, events.end());
    EXPECT_NE(std::find(events.begin(), it, "status 100 " + T("110") + " one.vorn - " + std::to_string(archive.size()) + " Bytes (100%)"), it)
        << ::testing::PrintToString(events);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), UpToDate()) << "a second check ends the run";
    EXPECT_EQ(install.Read("data/readme.txt"), "hello");
    EXPECT_FALSE(install.Exists("one.vorn"));
    EXPECT_FALSE(install.Exists("patch.zip")) << "a folder update without .vorn is downloaded and deleted";
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(install.Exists("vorn/vorn.system")) << "no main archive, nothing to fingerprint";
}

TEST_F(UpdateRunTest, SecondRunDownloadsNothing) {
    server.SetList(R"([{"id":5,"gfile":"a.vorn","atype":"folder"}])");
    server.SetFile("a.vorn", VornArchive("a.txt", "A"));
    Run();
    EXPECT_EQ(server.Downloads("a.vorn"), 1);
    EXPECT_EQ(Run(), UpToDate());
    EXPECT_EQ(server.Downloads("a.vorn"), 1);
}

TEST_F(UpdateRunTest, LibraryMergeIntoTheMainGrfRecordsItsFingerprint) {
    install.Write("data.grf", "MAIN-");
    server.SetList(R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0}])");
    server.SetFile("p1.grf", "P1");
    const auto events = Run();
    EXPECT_EQ(install.Read("data.grf"), "MAIN-P1");
    EXPECT_NE(std::find(events.begin(), events.end(), "status 90 " + T("135") + " p1.grf"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "status 100 " + T("135") + " p1.grf 100%"), events.end());
    EXPECT_EQ(GetConfigValue("data", install.Data(), "vorn.system"), FileFingerprint(install.Root() / "data.grf"));
    EXPECT_EQ(Ids(), std::vector<std::string>{"1"});
    EXPECT_EQ(state, TVornAtualizacao::RunState::UpToDate);
}

TEST_F(UpdateRunTest, MergeIntoAnotherArchiveLeavesTheRecordAlone) {
    server.SetList(R"([{"id":1,"gfile":"c.grf","atype":"grf","engine":1,"mainGrf":"custom.grf"},{"id":2,"gfile":"d.grf","atype":" grf ","engine":1,"mainGrf":""}])");
    server.SetFile("c.grf", "C");
    server.SetFile("d.grf", "NOCHANGE");
    install.Write("data.grf", "M");
    const auto events = Run();
    EXPECT_EQ(install.Read("custom.grf"), "C");
    // " grf " merges without the 135 text and without the unchanged-archive test.
    EXPECT_EQ(std::find(events.begin(), events.end(), "status 90 " + T("135") + " d.grf"), events.end());
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(GetConfigValue("data", install.Data(), "vorn.system"), FileFingerprint(install.Root() / "data.grf"));
    EXPECT_EQ(GetConfigValue("custom", install.Data(), "vorn.system"), "");
}

TEST_F(UpdateRunTest, FailedMergeReportsInTheTablesOrder) {
    server.SetList(R"([{"id":1,"gfile":"bad.grf","atype":"grf"},{"id":2,"gfile":"next.vorn","atype":"folder"}])");
    server.SetFile("bad.grf", "FAIL");
    const auto events = Run();
    std::vector<std::string> errors;
    for (const auto& e : events)
        if (e.rfind("error", 0) == 0) errors.push_back(e);
    EXPECT_EQ(errors, (std::vector<std::string>{"error 0 " + T("113") + ": (bad.grf)",
                                                "error 0 " + T("112") + " - (bad.grf) - [Cod. 16]",
                                                "error 0 " + T("113") + ": (bad.grf)"}));
    EXPECT_EQ(events.back(), "error 0 " + T("113") + ": (bad.grf)") << "the pass stops";
    EXPECT_EQ(server.Downloads("next.vorn"), 0);
    EXPECT_FALSE(install.Exists("bad.grf"));
    EXPECT_EQ(install.Read("vorn/vorn.json"), "[]");
    const std::string log = install.Read("vorn/vorn.log");
    EXPECT_NE(log.find("] - " + T("118") + " - [500 - bad.grf]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] - " + T("113") + " - Operation aborted - [file: bad.grf]\r\n"), std::string::npos) << log;
    EXPECT_EQ(state, TVornAtualizacao::RunState::Stopped);
}

TEST_F(UpdateRunTest, UnchangedMainGrfIsCode15) {
    install.Write("data.grf", "M");
    server.SetList(R"([{"id":1,"gfile":"same.grf","atype":"grf","engine":1}])");
    server.SetFile("same.grf", "NOCHANGE");
    const auto events = Run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"error 0 " + T("112") + " - (same.grf) - [Cod. 15]",
                                        "error 0 " + T("112") + " - (same.grf) - [Cod. 16]"}));
    EXPECT_FALSE(install.Exists("same.grf"));
    EXPECT_EQ(install.Read("vorn/vorn.json"), "[]");
}

TEST_F(UpdateRunTest, UnknownTypesAreSkippedAndAPassThatRecordsNothingEndsTheRun) {
    server.SetList(R"([{"id":1,"gfile":"x.grf","atype":"GRF"},{"id":2,"gfile":"y.bin","atype":"other"}])");
    server.SetFile("x.grf", "X");
    server.SetFile("y.bin", "Y");
    const auto events = Run();
    EXPECT_FALSE(install.Exists("x.grf"));
    EXPECT_FALSE(install.Exists("y.bin"));
    EXPECT_EQ(install.Read("vorn/vorn.json"), "[]");
    EXPECT_EQ(server.Downloads("x.grf"), 1) << "one pass only";
    EXPECT_EQ(events.back(), "error 0 " + T("112") + " - (y.bin) - [Cod. 16]");
    EXPECT_EQ(state, TVornAtualizacao::RunState::Stopped);
}

TEST_F(UpdateRunTest, SkippedEntryFollowedByAGoodOneStillEndsUpToDate) {
    server.SetList(R"([{"id":1,"gfile":"x.grf","atype":"GRF"},{"id":2,"gfile":"ok.vorn","atype":"folder"}])");
    server.SetFile("x.grf", "X");
    server.SetFile("ok.vorn", VornArchive("ok.txt", "ok"));
    const auto events = Run();
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), UpToDate());
    EXPECT_EQ(Ids(), std::vector<std::string>{"2"});
}

TEST_F(UpdateRunTest, ALedgerThatCannotRecordEndsTheRunInsteadOfLooping) {
    install.Write("vorn/vorn.json", R"({"not":"an array"})");
    server.SetList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"}])");
    server.SetFile("a.vorn", VornArchive("a.txt", "A"));
    const auto events = Run();
    EXPECT_EQ(server.Downloads("a.vorn"), 1);
    EXPECT_EQ(events.back(), "error 0 " + T("112") + " - (a.vorn) - [Cod. 16]");
    EXPECT_EQ(state, TVornAtualizacao::RunState::Stopped);
}

TEST_F(UpdateRunTest, ListFailuresAreReportedAndEndUpToDate) {
    server.SetListStatus(500);
    auto events = Run();
    EXPECT_EQ(events, (std::vector<std::string>{"status 10 " + T("115"), "error 500 " + T("109"), "status 100 " + T("117")}));
    server.SetListStatus(200);
    server.SetList(R"({"id":1})");
    events = Run();
    EXPECT_EQ(events[1], "error 200 " + T("109"));
}

TEST_F(UpdateRunTest, UnreadableLedgerAndBadListElementsRaise) {
    install.Write("vorn/vorn.json", "{broken");
    std::string raised;
    Run(&raised);
    EXPECT_FALSE(raised.empty());
    install.Write("vorn/vorn.json", "[]");
    server.SetList(R"([5,{"id":6}])");
    raised.clear();
    Run(&raised);
    EXPECT_FALSE(raised.empty());
}

TEST_F(UpdateRunTest, EscapingFileNamesFailBeforeAnyDownload) {
    for (const char* gfile : {"../evil.vorn", "/tmp/evil.vorn", "sub/../../evil.vorn", ""}) {
        server.SetList(std::string(R"([{"id":1,"atype":"folder","gfile":")") + gfile + "\"}]");
        const auto events = Run();
        EXPECT_EQ(events.back(), "error 0 " + T("112") + " - (" + gfile + ") - [Cod. 16]") << gfile;
        EXPECT_EQ(install.Read("vorn/vorn.json"), "[]");
    }
    for (const auto& r : server.Server().Requests()) EXPECT_EQ(r.path, "/updatelist");
}

TEST_F(UpdateRunTest, FoldersInsideTheProgramFolderAreAllowed) {
    server.SetList(R"([{"id":1,"gfile":"patches/a.vorn","atype":"folder"}])");
    server.SetFile("patches/a.vorn", VornArchive("a.txt", "A"));
    Run();
    EXPECT_EQ(install.Read("a.txt"), "A");
    EXPECT_EQ(Ids(), std::vector<std::string>{"1"});
}

TEST_F(UpdateRunTest, BrokenDownloadStopsThePass) {
    server.SetBroken("broken.vorn");
    server.SetList(R"([{"id":1,"gfile":"broken.vorn","atype":"folder"}])");
    const auto events = Run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].rfind("error 1 ", 0), 0u) << events[events.size() - 2];
    EXPECT_EQ(events.back(), "error 0 " + T("112") + " - (broken.vorn) - [Cod. 16]");
    EXPECT_EQ(install.Read("vorn/vorn.json"), "[]");
}

TEST_F(UpdateRunTest, AnErrorWhileHandlingAnEntryIsLoggedAndStopsThePass) {
    // A folder where the update file should go: the download cannot even create its file.
    std::filesystem::create_directories(install.Root() / "blocked.vorn");
    server.SetList(R"([{"id":1,"gfile":"blocked.vorn","atype":"folder"}])");
    server.SetFile("blocked.vorn", VornArchive("a.txt", "A"));
    const auto events = Run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"error 0 " + T("112") + " - (blocked.vorn) - [Cod. 16]", "error 0 " + T("113") + ": (blocked.vorn)"}));
    EXPECT_NE(install.Read("vorn/vorn.log").find("] - " + T("113") + " - Cannot create file"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(install.Root() / "blocked.vorn")) << "a folder is never deleted as a downloaded file";
    EXPECT_EQ(state, TVornAtualizacao::RunState::Stopped);
}

TEST_F(UpdateRunTest, RunSlotAdmitsOneRunAtATime) {
    auto first = TVornAtualizacao::TryAcquireRunSlot();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(TVornAtualizacao::IsRunGoing());
    EXPECT_EQ(TVornAtualizacao::TryAcquireRunSlot(), nullptr);
    first.reset();
    EXPECT_NE(TVornAtualizacao::TryAcquireRunSlot(), nullptr);
}

}  // namespace
}  // namespace vorn
