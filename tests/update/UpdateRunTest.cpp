/*
 * Drives whole update runs against a local test server and a temporary installation, then checks
 * what the player would see and what is left on disk. A test sets the server's list and files
 * first, calls run(), and compares the recorded events, the final state, the ledger and the
 * installed files. Events are plain strings: "status" with a percentage, "error" with a code, or
 * "entry" with a position, followed by their text. The last tests feed RunReporter directly, with
 * a clock they control, to fix the wording and the pace of progress lines.
 */
#include <gtest/gtest.h>

#include "common/Json.h"
#include "net/Downloader.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/GrfBytes.h"
#include "support/Gzip.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/GrfMerger.h"
#include "update/RunReporter.h"
#include "update/UpdateRun.h"
#include "update/VornArchive.h"

namespace vorn {
namespace {

using test::TempInstall;
using test::UpdateServer;

// Expected lines are built from the same English table the runs are given, so a changed wording
// does not break the tests while a wrong key does.
std::string T(const std::string& key) { return store::languageText(key, "eng.json"); }

// Builds an archive with a single file: a 4-byte little-endian name length, the name, an 8-byte
// little-endian content length and the content, all zlib-compressed together. For "a.txt" holding
// "A" that is 4 + 5 + 8 + 1 = 18 bytes before compression.
std::string vornArchiveOf(const std::string& name, const std::string& content) {
    std::string d;
    const uint32_t n = static_cast<uint32_t>(name.size());
    for (int i = 0; i < 4; ++i) d += static_cast<char>((n >> (8 * i)) & 0xFF);
    d += name;
    // The size is widened to 64 bits first, because shifting a 32-bit size_t by 32 or more would
    // be undefined.
    for (int i = 0; i < 8; ++i) d += static_cast<char>((static_cast<uint64_t>(content.size()) >> (8 * i)) & 0xFF);
    return test::zlibCompress(d + content);
}

// GoogleTest builds a new fixture object for each test, so the installation and the server start
// fresh and nothing carries over from one test to the next.
class UpdateRunTest : public ::testing::Test {
protected:
    // Merges here are steered by the content of the update file: plain content such as "P1" is
    // appended to the archive, "FAIL" makes the merge fail and "NOCHANGE" leaves the archive as it
    // was.
    void SetUp() override { test::installGrfStandIns(install.data()); }
    // Builds a new UpdateRun on each call, so calling it twice in a test acts as two launches over
    // the same installation and server. The state is copied out because the run object ends with
    // the call. Pass raised when the run is expected to raise, or to prove that it did not.
    std::vector<std::string> run(std::string* raised = nullptr) {
        update::UpdateRun run({server.url(), "data.grf", "eng.json"});
        auto events = test::runAndRecord(run, raised);
        state = run.state();
        return events;
    }
    std::string ledger() { return jsonCompact(parseJson(install.read("vorn/vorn.json"))); }
    // Gives the recorded ids in file order, so comparing the result also checks the order of
    // recording. Ids become text, which makes a stored 7 and a stored "7" look alike.
    std::vector<std::string> ids() {
        std::vector<std::string> ids;
        for (const auto& e : parseJson(install.read("vorn/vorn.json"))) ids.push_back(jsonValueText(e["id"]));
        return ids;
    }
    // The two lines of a check that finds nothing to do. They are the whole output of an idle run
    // and also the end of a run that applied updates, because a successful pass is followed by
    // another check.
    static std::vector<std::string> upToDate() { return {"status 10 " + T("115"), "status 100 " + T("117")}; }

    TempInstall install;
    UpdateServer server;
    update::UpdateRun::RunState state{};
};

// The server is given no list here. The comparison still has to create the ledger, as an empty
// array.
TEST_F(UpdateRunTest, EmptyListIsUpToDateAndCreatesTheLedger) {
    EXPECT_EQ(run(), upToDate());
    EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
}

TEST_F(UpdateRunTest, OnlyTheLastIdsDecide) {
    // The ledger has a gap at id 2, but its last id equals the list's last id, 3, so the run sees
    // nothing new and b.vorn is not fetched.
    install.write("vorn/vorn.json", R"([{"id":1,"file":"a"},{"id":3,"file":"c"}])");
    server.setList(
        R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"},{"id":3,"gfile":"c.vorn","atype":"folder"}])");
    EXPECT_EQ(run(), upToDate());
    EXPECT_EQ(server.downloads("b.vorn"), 0);
}

TEST_F(UpdateRunTest, FolderUpdatesUnpackRecordAndCheckAgain) {
    server.setList(R"([{"id":1,"gfile":"one.vorn","atype":"folder"},{"id":2,"gfile":"patch.zip","atype":"folder"}])");
    // The name inside the archive uses a backslash, which has to be taken as a folder separator:
    // the file is expected at data/readme.txt.
    const std::string archive = vornArchiveOf("data\\readme.txt", "hello");
    server.setFile("one.vorn", archive);
    server.setFile("patch.zip", "zipbytes");
    install.write("vorn/vorn.json", "[]");
    const auto events = run();
    std::vector<std::string> head = {"status 10 " + T("115"), "status 50 " + T("116"), "entry 0/2",
                                     "status 90 " + T("110") + " (one.vorn)"};
    ASSERT_GT(events.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), head);
    // Download progress, then the unpack status, then the next entry.
    auto it = std::find(events.begin(), events.end(), "status 90 " + T("136") + " one.vorn");
    // This position ends the next search, so the 100% download line has to come before the unpack
    // line. Without the assertion a missing unpack line would let the search cover all events.
    ASSERT_NE(it, events.end());
    EXPECT_NE(std::find(events.begin(), it,
                        "status 100 " + T("110") + " one.vorn (1 " + T("285") + " 2) 100% - " +
                            std::to_string(archive.size()) + " Bytes"),
              it)
        << ::testing::PrintToString(events);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), upToDate()) << "a second check ends the run";
    EXPECT_EQ(install.read("data/readme.txt"), "hello");
    EXPECT_FALSE(install.exists("one.vorn"));
    EXPECT_FALSE(install.exists("patch.zip")) << "a folder update without .vorn is downloaded and deleted";
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"}));
    // The fingerprint record belongs to the main archive, so folder updates alone must not create
    // it.
    EXPECT_FALSE(install.exists("vorn/vorn.system")) << "no main archive, nothing to fingerprint";
}

TEST_F(UpdateRunTest, SecondRunDownloadsNothing) {
    server.setList(R"([{"id":5,"gfile":"a.vorn","atype":"folder"}])");
    server.setFile("a.vorn", vornArchiveOf("a.txt", "A"));
    run();
    EXPECT_EQ(server.downloads("a.vorn"), 1);
    // The first run recorded id 5, which now equals the list's last id. The server's own download
    // count shows that the archive was not fetched again.
    EXPECT_EQ(run(), upToDate());
    EXPECT_EQ(server.downloads("a.vorn"), 1);
}

TEST_F(UpdateRunTest, LibraryMergeIntoTheMainGrfRecordsItsFingerprint) {
    install.write("data.grf", test::grfArchive("MAIN"));
    server.setList(R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0}])");
    server.setFile("p1.grf", "P1");
    const auto events = run();
    EXPECT_EQ(install.read("data.grf"), test::grfArchive("MAIN") + "P1");  // the stand-in appends
    EXPECT_NE(std::find(events.begin(), events.end(), "status 90 " + T("135") + " p1.grf"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "status 100 " + T("135") + " p1.grf 100%"), events.end());
    // The expected fingerprint is taken from the file after the run, so the recorded one must
    // describe the merged archive and not the one before the merge.
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"),
              store::fileFingerprint(install.root() / "data.grf"));
    EXPECT_EQ(ids(), std::vector<std::string>{"1"});
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
}

TEST_F(UpdateRunTest, MergeIntoAnotherArchiveLeavesTheRecordAlone) {
    // The first entry merges into an archive of its own, custom.grf, and the second has a type
    // with blanks around it, which takes a different path from a plain "grf".
    server.setList(
        R"([{"id":1,"gfile":"c.grf","atype":"grf","engine":1,"mainGrf":"custom.grf"},{"id":2,"gfile":"d.grf","atype":" grf ","engine":1,"mainGrf":""}])");
    server.setFile("c.grf", "C");
    server.setFile("d.grf", "NOCHANGE");
    install.write("data.grf", test::grfArchive("M"));
    const auto events = run();
    EXPECT_EQ(install.read("custom.grf"), "C");
    // " grf " merges without the 135 text and without the unchanged-archive test.
    EXPECT_EQ(std::find(events.begin(), events.end(), "status 90 " + T("135") + " d.grf"), events.end());
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"}));
    // The record has to match data.grf even though the second update left the bytes of that
    // archive as they were. The other archive, custom.grf, gets no record of its own.
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"),
              store::fileFingerprint(install.root() / "data.grf"));
    EXPECT_EQ(store::readConfigValue("custom", install.data(), "vorn.system"), "");
}

TEST_F(UpdateRunTest, FailedMergeReportsItsErrorsInOrderAndStopsThePass) {
    server.setList(R"([{"id":1,"gfile":"bad.grf","atype":"grf"},{"id":2,"gfile":"next.vorn","atype":"folder"}])");
    server.setFile("bad.grf", "FAIL");
    server.setFile("next.vorn", vornArchiveOf("n.txt", "N"));
    const auto events = run();
    std::vector<std::string> errors;
    // rfind with position 0 matches at the start of the line only, so a status line that merely
    // contains the word is not collected.
    for (const auto& e : events)
        if (e.rfind("error", 0) == 0) errors.push_back(e);
    // The merge reports its failure first, then the entry is reported with code 16, and the
    // stopped pass repeats the merge text last.
    EXPECT_EQ(errors, (std::vector<std::string>{"error 0 " + T("113") + ": (bad.grf)",
                                                "error 0 " + T("112") + " - (bad.grf) - [Cod. 16]",
                                                "error 0 " + T("113") + ": (bad.grf)"}));
    EXPECT_EQ(events.back(), "error 0 " + T("113") + ": (bad.grf)") << "the pass stops";
    // The second update may already have been downloaded when the first one fails, but its status
    // line is shown when its turn comes, and here that turn never comes.
    EXPECT_EQ(std::count(events.begin(), events.end(), "status 90 " + T("110") + " (next.vorn)"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(install.data() / "staging")) << "a file fetched ahead is not kept";
    EXPECT_FALSE(install.exists("n.txt"));
    EXPECT_FALSE(install.exists("bad.grf"));
    EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
    const std::string log = install.read("vorn/vorn.log");
    // The search starts at the closing bracket, so whatever the log writes inside the brackets
    // before it is not compared.
    EXPECT_NE(log.find("] - " + T("118") + " - [500 - bad.grf]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] - " + T("113") + " - Operation aborted - [file: bad.grf]\r\n"), std::string::npos) << log;
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
}

TEST_F(UpdateRunTest, UnchangedMainGrfIsCode15) {
    // With the exact type "grf", a merge that leaves the main archive unchanged counts as a
    // failure. It gives code 15 for the unchanged archive and then code 16 for the entry, and
    // nothing is recorded.
    install.write("data.grf", "M");
    server.setList(R"([{"id":1,"gfile":"same.grf","atype":"grf","engine":1}])");
    server.setFile("same.grf", "NOCHANGE");
    const auto events = run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"error 0 " + T("112") + " - (same.grf) - [Cod. 15]",
                                        "error 0 " + T("112") + " - (same.grf) - [Cod. 16]"}));
    EXPECT_FALSE(install.exists("same.grf"));
    EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
}

TEST_F(UpdateRunTest, SkippedEntryFollowedByAGoodOneStillEndsUpToDate) {
    // Types are compared with their letter case, so "GRF" is unknown and its entry is skipped.
    // Entry 2 is still applied, the ledger's last id becomes 2 and equals the list's, and the
    // second check therefore ends up to date although id 1 was never recorded.
    server.setList(R"([{"id":1,"gfile":"x.grf","atype":"GRF"},{"id":2,"gfile":"ok.vorn","atype":"folder"}])");
    server.setFile("x.grf", "X");
    server.setFile("ok.vorn", vornArchiveOf("ok.txt", "ok"));
    const auto events = run();
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), upToDate());
    EXPECT_EQ(ids(), std::vector<std::string>{"2"});
}

// Passes that record nothing end the run with code 16 for their last entry, the ledger as it was:
// unknown types, names that leave the program folder, and a download that breaks.
TEST_F(UpdateRunTest, PassesThatRecordNothingEndWithCode16) {
    struct Case {
        // More than a label for messages: the loop compares it with "escaping name" to choose an
        // additional check. Renaming that case in one place only would silently drop the check.
        const char* what;
        std::string ledger;
        std::string list;
        std::vector<std::pair<std::string, std::string>> files;
        // Name of the file whose download the server breaks off; left empty when no download is to
        // break.
        std::string broken;
        // The name expected in the closing code 16 line, which is the last entry of the list.
        std::string lastGfile;
        std::string countedFile;  // downloaded exactly once (one pass only), when set
    };
    const std::vector<Case> cases = {
        {"unknown types",
         "[]",
         R"([{"id":1,"gfile":"x.grf","atype":"GRF"},{"id":2,"gfile":"y.bin","atype":"other"}])",
         {{"x.grf", "X"}, {"y.bin", "Y"}},
         "",
         "y.bin",
         "x.grf"},
        {"broken download",
         "[]",
         R"([{"id":1,"gfile":"broken.vorn","atype":"folder"}])",
         {},
         "broken.vorn",
         "broken.vorn",
         ""},
    };
    std::vector<Case> all = cases;
    // These names climb out directly, are absolute, or climb out through a subfolder:
    // sub/../../evil.vorn goes down one level and up two, ending beside the program folder. The
    // last one names no file at all.
    for (const char* gfile : {"../evil.vorn", "/tmp/evil.vorn", "sub/../../evil.vorn", ""})
        all.push_back({"escaping name",
                       "[]",
                       std::string(R"([{"id":1,"atype":"folder","gfile":")") + gfile + "\"}]",
                       {},
                       "",
                       gfile,
                       ""});
    // Each case gets its own server and installation, so download counts and requests start from
    // zero. The fixture's SetUp prepared a different installation, which is why the merge programs
    // are installed again here.
    for (const auto& c : all) {
        UpdateServer fresh;
        TempInstall target;
        test::installGrfStandIns(target.data());
        target.write("vorn/vorn.json", c.ledger);
        fresh.setList(c.list);
        for (const auto& [name, content] : c.files) fresh.setFile(name, content);
        if (!c.broken.empty()) fresh.setBroken(c.broken);
        update::UpdateRun run({fresh.url(), "data.grf", "eng.json"});
        const auto events = test::runAndRecord(run);
        ASSERT_FALSE(events.empty()) << c.what;
        EXPECT_EQ(events.back(), "error 0 " + T("112") + " - (" + c.lastGfile + ") - [Cod. 16]") << c.what;
        EXPECT_EQ(run.state(), update::UpdateRun::RunState::Stopped) << c.what;
        EXPECT_EQ(target.read("vorn/vorn.json"), c.ledger) << c.what;
        for (const auto& [name, content] : c.files) EXPECT_FALSE(target.exists(name)) << c.what << " " << name;
        if (!c.countedFile.empty()) {
            // One download shows that a pass which recorded nothing is not repeated. Without that
            // stop the run would find the same entries new at each check and never end.
            EXPECT_EQ(fresh.downloads(c.countedFile), 1) << c.what;
        }
        if (!c.broken.empty()) {
            // Guards the index below, which reaches back to the second last event. That event is
            // the download's own error, reported with code 1 ahead of the entry's code 16.
            ASSERT_GE(events.size(), 2u);
            EXPECT_EQ(events[events.size() - 2].rfind("error 1 ", 0), 0u) << events[events.size() - 2];
        }
        if (std::string(c.what) == "escaping name") {
            for (const auto& r : fresh.loopback().requests())
                EXPECT_EQ(r.path, "/updatelist") << "nothing is downloaded";
        }
    }
}

// A list that cannot be read ends the run as failed: reported once, never followed by the
// up-to-date text, the ledger untouched.
TEST_F(UpdateRunTest, UnreadableListsEndTheRunAsFailed) {
    // 200000 arrays nested in one another are well-formed JSON, yet the list must come back as
    // unreadable instead of being followed down to the bottom.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    struct Answer {
        int status;
        std::string body;
        int reported;  // the code of the error report: the status, 0 when the transfer was cut
    };
    // The first two bodies are valid empty lists, so an error status has to win over a good body;
    // otherwise a failing server would look like one with no updates. The last body is valid JSON
    // as well, but its 9 MiB make the transfer stop early.
    const std::vector<Answer> answers = {{500, "[]", 500},
                                         {404, "[]", 404},
                                         {200, R"({"id":1})", 200},
                                         {200, "not json", 200},
                                         {200, "", 200},
                                         {200, deep, 200},
                                         {200, "[" + std::string(9 * 1024 * 1024, ' ') + "]", 0}};
    for (const auto& [status, body, reported] : answers) {
        server.setListStatus(status);
        server.setList(body);
        const auto events = run();
        EXPECT_EQ(events, (std::vector<std::string>{"status 10 " + T("115"),
                                                    "error " + std::to_string(reported) + " " + T("109")}))
            << status << " " << body.substr(0, 20);
        EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
        // The ledger is created once a list has been read, so it must still be absent after each
        // of these answers.
        EXPECT_FALSE(install.exists("vorn/vorn.json")) << "nothing was compared";
    }
}

TEST_F(UpdateRunTest, UnreachableServerEndsTheRunAsFailed) {
    // Nothing is expected to listen on port 1 of the local machine, so the connection fails and
    // the error carries 0 instead of an HTTP status.
    update::UpdateRun run({"http://127.0.0.1:1", "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(events, (std::vector<std::string>{"status 10 " + T("115"), "error 0 " + T("109")}));
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::Stopped);
}

// Entries whose id cannot be compared or recorded are reported and skipped; the others apply.
TEST_F(UpdateRunTest, EntriesWithUnusableIdsAreReportedAndSkipped) {
    // The bad ids are a word, a fraction, a number too large for an int, a negative number, a
    // boolean and a missing one. The id "7" is text but a whole number, so it is usable, and as
    // the last entry it is the one that decides whether there is anything new.
    server.setList(R"([{"id":"abc","gfile":"t.vorn","atype":"folder"},{"id":1.5,"gfile":"f.vorn","atype":"folder"},)"
                   R"({"id":1e30,"gfile":"h.vorn","atype":"folder"},{"id":-3,"gfile":"n.vorn","atype":"folder"},)"
                   R"({"id":true,"gfile":"b.vorn","atype":"folder"},{"gfile":"m.vorn","atype":"folder"},)"
                   R"({"id":"7","gfile":"ok.vorn","atype":"folder"}])");
    // All the bad archives carry a file of the same name, so a single check for bad.txt covers
    // each of them.
    for (const char* name : {"t.vorn", "f.vorn", "h.vorn", "n.vorn", "b.vorn", "m.vorn"})
        server.setFile(name, vornArchiveOf("bad.txt", name));
    server.setFile("ok.vorn", vornArchiveOf("ok.txt", "ok"));
    const auto events = run();
    for (const char* name : {"t.vorn", "f.vorn", "h.vorn", "n.vorn", "b.vorn", "m.vorn"}) {
        EXPECT_NE(std::find(events.begin(), events.end(), "error 0 " + T("112") + " - (" + name + ") - [id]"),
                  events.end())
            << name;
        // An unusable id is noticed before the download, so the server must not be asked for the
        // file.
        EXPECT_EQ(server.downloads(name), 0) << name;
    }
    EXPECT_FALSE(install.exists("bad.txt"));
    EXPECT_EQ(install.read("ok.txt"), "ok");
    EXPECT_EQ(ids(), std::vector<std::string>{"7"});
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
}

// The archive a GRF update merges into stays inside the program folder as well.
TEST_F(UpdateRunTest, MainArchiveOutsideTheProgramFolderFailsBeforeAnyDownload) {
    // The paths climb out, are absolute, or climb out with backslashes. The last one shows that
    // backslashes must count as separators on systems where they are ordinary characters in a
    // name: it goes down into data and then up two levels.
    for (const char* mainGrf : {"../escape_main.grf", "/tmp/vorn-escape-main.grf", "data\\..\\..\\x.grf"}) {
        // The entry is built as JSON instead of pasted text, so the backslashes in the archive
        // path are escaped correctly in the list.
        Json entry = Json::object();
        entry["id"] = 1;
        entry["gfile"] = "p.grf";
        entry["atype"] = "grf";
        entry["mainGrf"] = mainGrf;
        server.setList(jsonCompact(Json::array({entry})));
        server.setFile("p.grf", "P");
        const auto events = run();
        EXPECT_EQ(events.back(), "error 0 " + T("112") + " - (p.grf) - [Cod. 16]") << mainGrf;
        // The target archive is checked before the transfer, so a refused entry costs no download.
        EXPECT_EQ(server.downloads("p.grf"), 0) << mainGrf;
        EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
    }
    EXPECT_FALSE(std::filesystem::exists(install.root().parent_path() / "escape_main.grf"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/vorn-escape-main.grf"));
}

TEST_F(UpdateRunTest, BadListElementsRaise) {
    install.write("vorn/vorn.json", "[]");
    // The element 5 is not an object. Unlike an object with a bad id, which is reported and
    // skipped, it makes the whole run raise.
    server.setList(R"([5,{"id":6}])");
    std::string raised;
    run(&raised);
    EXPECT_FALSE(raised.empty());
}

// A ledger that cannot be read, or is not an array, is kept aside and the run goes on as on a
// new installation: every update applies again, which the formats make harmless.
TEST_F(UpdateRunTest, AnUnusableLedgerIsSetAsideAndEveryUpdateAppliesAgain) {
    for (const char* bad : {"{broken", "{}", R"({"not":"an array"})", "\"text\""}) {
        install.write("vorn/vorn.json", bad);
        // Removes the copy left by the previous round, so the later comparison sees the one made
        // from this round's text.
        std::filesystem::remove(install.data() / "vorn.json.damaged");
        server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"}])");
        server.setFile("a.vorn", vornArchiveOf("a.txt", "A"));
        server.setFile("b.vorn", vornArchiveOf("b.txt", "B"));
        std::string raised;
        const auto events = run(&raised);
        EXPECT_TRUE(raised.empty()) << bad;
        EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate) << bad;
        // Ids 1 and 2 are recorded from scratch, which shows that the run went on with an empty
        // ledger after setting the old one aside.
        EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"})) << bad;
        EXPECT_EQ(install.read("vorn/vorn.json.damaged"), bad);
        EXPECT_NE(std::find(events.begin(), events.end(), "error 0 " + T("140")), events.end()) << bad;
        EXPECT_NE(install.read("vorn/vorn.log").find("vorn.json.damaged"), std::string::npos)
            << "the log names the file";
        EXPECT_EQ(install.read("b.txt"), "B");
    }
}

TEST_F(UpdateRunTest, FoldersInsideTheProgramFolderAreAllowed) {
    // The folder in the update's name affects the download address, not where the content goes:
    // the archive unpacks to a.txt in the program folder, not below patches.
    server.setList(R"([{"id":1,"gfile":"patches/a.vorn","atype":"folder"}])");
    server.setFile("patches/a.vorn", vornArchiveOf("a.txt", "A"));
    run();
    EXPECT_EQ(install.read("a.txt"), "A");
    EXPECT_EQ(ids(), std::vector<std::string>{"1"});
}

TEST_F(UpdateRunTest, AnErrorWhileHandlingAnEntryIsLoggedAndStopsThePass) {
    // A folder where the download's part file goes: the download cannot even create its file.
    std::filesystem::create_directories(install.data() / "staging" / "update-1.vorn.part");
    // A folder with the update's own name in the program folder must not be touched when the
    // failed download is cleaned up.
    std::filesystem::create_directories(install.root() / "blocked.vorn");
    // The id has to be 1, because the staged file is named after the entry's id and extension, and
    // the folder above blocks exactly that name.
    server.setList(R"([{"id":1,"gfile":"blocked.vorn","atype":"folder"}])");
    server.setFile("blocked.vorn", vornArchiveOf("a.txt", "A"));
    const auto events = run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"error 0 " + T("112") + " - (blocked.vorn) - [Cod. 16]",
                                        "error 0 " + T("113") + ": (blocked.vorn)"}));
    EXPECT_NE(install.read("vorn/vorn.log").find("] - " + T("113") + " - "), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(install.root() / "blocked.vorn"))
        << "the installation's folder of that name stays";
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
}

// A staging folder that is not a real folder (a file, or a link to a folder of the player's) is
// removed without being followed and made again: the player's files stay, and the run goes on.
TEST_F(UpdateRunTest, AStagingFolderThatIsNoFolderIsMadeAgainNeverFollowed) {
    server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"}])");
    server.setFile("a.vorn", vornArchiveOf("a.txt", "A"));
    install.write("vorn/staging", "not a folder");
    run();
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    EXPECT_TRUE(std::filesystem::is_directory(install.data() / "staging"));
#ifndef _WIN32  // links need a privilege on Windows
    test::TempDir players;
    test::writeBytes(players.path() / "screenshot.png", "THE PLAYER'S");
    // The first run left a real staging folder, which must go before a link can take its name.
    std::filesystem::remove_all(install.data() / "staging");
    std::filesystem::create_directory_symlink(players.path(), install.data() / "staging");
    // Emptying the ledger makes id 1 new again, so this run really fetches and applies the update
    // with the link in place.
    install.write("vorn/vorn.json", "[]");
    run();
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    // Removing the link must not reach through it: the folder it points to keeps its file, while
    // the installation gets a real folder instead of the link.
    EXPECT_EQ(test::readBytes(players.path() / "screenshot.png"), "THE PLAYER'S");
    EXPECT_FALSE(std::filesystem::is_symlink(install.data() / "staging"));
#endif
}

// Update names that are files of the installation: each update is fetched into the staging
// folder and applied from there, so the installation's files of those names stay as they were.
TEST_F(UpdateRunTest, AnUpdateNamedLikeAnInstallationFileLeavesThatFileAlone) {
    install.write("data.grf", "MAIN ARCHIVE");
    // Id 1 is already recorded, so the four entries after it are the new ones, and a surviving
    // ledger must still begin with that id.
    install.write("vorn/vorn.json", R"([{"id":1,"file":"old.vorn"}])");
    server.setList(R"([{"id":1,"gfile":"old.vorn","atype":"folder"},
                       {"id":2,"gfile":"data.grf","atype":"folder"},
                       {"id":3,"gfile":"vorn/vorn.json","atype":"folder"},
                       {"id":4,"gfile":"vorn/vorngrf.so","atype":"folder"},
                       {"id":5,"gfile":"vorn/lang/eng.json","atype":"folder"}])");
    // These names do not end in .vorn, so the updates are downloaded and then deleted without
    // unpacking. If they were fetched under their own names, the installed files would be
    // overwritten and then removed.
    for (const char* name : {"data.grf", "vorn/vorn.json", "vorn/vorngrf.so", "vorn/lang/eng.json"})
        server.setFile(name, "HOSTILE");
    auto before = test::snapshotFiles(install.root());
    // The ledger is left out of the comparison because the run adds its records to it; its content
    // is checked through ids() instead.
    before.erase("vorn/vorn.json");
    run();
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3", "4", "5"})) << "the ledger itself survived";
    auto after = test::snapshotFiles(install.root());
    after.erase("vorn/vorn.json");
    // The run writes the fingerprint record and the lock file itself, so neither counts as a
    // change to the installation.
    after.erase("vorn/vorn.system");
    after.erase("vorn/update.lock");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(std::filesystem::is_empty(install.data() / "staging"));
}

// An update file answered with an error status is a failed download: nothing is applied,
// recorded, or left behind.
TEST_F(UpdateRunTest, AnUpdateAnsweredWithAnErrorIsNeverApplied) {
    install.write("data.grf", "MAIN-");
    // The first file is never given to the server, so it is answered with 404. The second one is
    // good and would apply if the pass went on after the failure.
    server.setList(R"([{"id":1,"gfile":"gone.grf","atype":"grf"},{"id":2,"gfile":"next.vorn","atype":"folder"}])");
    server.setFile("next.vorn", vornArchiveOf("n.txt", "N"));
    const auto events = run();
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
    EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
    EXPECT_EQ(install.read("data.grf"), "MAIN-");
    EXPECT_FALSE(install.exists("n.txt")) << "the pass stops at the failed entry";
    // The player reads a short line of the language table; the server's answer is in the log.
    EXPECT_NE(std::find(events.begin(), events.end(), "error 1 " + T("112") + " (gone.grf)"), events.end())
        << ::testing::PrintToString(events);
    // The HTTP status goes to the log, while the player's line above carries only the short text
    // and the file name.
    EXPECT_NE(install.read("vorn/vorn.log").find("404"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(install.data() / "staging"));
}

// What a killed run leaves (a half-written ledger copy, staged files, a merge script of earlier
// versions) goes at the start of the next run; files that merely look alike stay.
TEST_F(UpdateRunTest, TheNextRunRemovesTheDebrisOfAKilledOne) {
    // The script's text counts as well as its name: it starts a shell and calls the merge program
    // of this installation on a staged file. Scripts below that fail either test have to stay.
    const std::string script = "#!/bin/sh\n'" + platform::pathText(install.data() / "vorngrf") + "' -merge '" +
                               platform::pathText(install.root() / "data.grf") + "' '" +
                               platform::pathText(install.data() / "staging" / "update-4.grf") + "'\n";
    // A leftover copy is named with a dot, the file's name and six more characters. The ending
    // toolong7 has eight, so that file is kept although it begins the same way.
    install.write("vorn/.vorn.json.Ab12Cd", "[{\"id\":");
    install.write("vorn/.vorn.system.x9Y8z7", "half");
    install.write("vorn/staging/update-4.grf", "PARTIAL");
    install.write("vorn/staging/update-5.vorn.part", "PARTIAL");
    install.write("141226093000.sh", script);
    install.write(".141226093002.sh.a1B2c3", "#!/bin/sh\n'/");  // a script cut short while written
    // The name fits but the content is a script of someone else, so it stays. In notes.sh it is
    // the other way round: the content fits and the name does not.
    install.write("141226093001.sh", "#!/bin/sh\necho the operator's own script\n");
    install.write("vorn/.profile", "kept");
    install.write("vorn/.vorn.json.toolong7", "kept");
    install.write("notes.sh", script);
    // No list is set, so there is nothing to update; the cleaning must happen even in a run that
    // ends up to date at once.
    run();
    for (const char* gone : {"vorn/.vorn.json.Ab12Cd", "vorn/.vorn.system.x9Y8z7", "vorn/staging/update-4.grf",
                             "vorn/staging/update-5.vorn.part", "141226093000.sh", ".141226093002.sh.a1B2c3"})
        EXPECT_FALSE(install.exists(gone)) << gone;
    for (const char* kept : {"141226093001.sh", "vorn/.profile", "vorn/.vorn.json.toolong7", "notes.sh"})
        EXPECT_TRUE(install.exists(kept)) << kept;
}

// Files are fetched ahead, but applied and recorded strictly in list order: a failed entry stops
// the pass with the entries before it recorded and nothing after it applied or kept.
TEST_F(UpdateRunTest, AFailureAmongDownloadsAheadStopsThePassInOrder) {
    std::string list = "[";
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "u" + std::to_string(i) + ".vorn";
        list += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"gfile":")" + name +
                R"(","atype":"folder"})";
        // Leaves a hole at the third update, with good files on both sides, so what was applied
        // before it and what was fetched after it can be told apart.
        if (i != 3)
            server.setFile(
                name, vornArchiveOf("f" + std::to_string(i) + ".txt", std::string(200000, static_cast<char>('0' + i))));
    }
    server.setList(list + "]");  // u3.vorn is not there: 404
    run();
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(install.exists("f1.txt"));
    EXPECT_TRUE(install.exists("f2.txt"));
    // Updates 4 to 6 exist on the server and may already be downloaded when the third one fails,
    // but they must not be unpacked.
    for (const char* later : {"f4.txt", "f5.txt", "f6.txt"}) EXPECT_FALSE(install.exists(later)) << later;
    EXPECT_TRUE(std::filesystem::is_empty(install.data() / "staging"));
}

// Consecutive update files come over the connections the run already has open.
TEST_F(UpdateRunTest, UpdateFilesReuseTheirConnections) {
    std::string list = "[";
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "u" + std::to_string(i) + ".vorn";
        list += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"gfile":")" + name +
                R"(","atype":"folder"})";
        server.setFile(name, vornArchiveOf("f" + std::to_string(i) + ".txt", "x"));
    }
    server.setList(list + "]");
    run();
    ASSERT_EQ(ids().size(), 12u);
    // Two list downloads and twelve files over at most one connection per download worker and
    // one for the lists.
    EXPECT_EQ(server.loopback().requests().size(), 14u);
    // Without reuse the 14 requests would need 14 connections. The bound is an upper limit because
    // fewer may be enough when the files arrive quickly.
    EXPECT_LE(server.loopback().connections(), 5u);
}

// The status texts keep their order: per update the download line, its progress ending at 100%,
// then the unpack line, whatever was fetched ahead.
TEST_F(UpdateRunTest, StatusTextsKeepTheirOrderForThreeUpdates) {
    std::string list = "[";
    std::vector<std::string> archives;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "u" + std::to_string(i) + ".vorn";
        list += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"gfile":")" + name +
                R"(","atype":"folder"})";
        // The archives are kept because the expected lines quote the compressed size, which cannot
        // be read off the 1000, 2000 and 3000 bytes of content.
        archives.push_back(vornArchiveOf("f" + std::to_string(i) + ".txt", std::string(1000 * i, 'z')));
        server.setFile(name, archives.back());
    }
    server.setList(list + "]");
    const auto events = run();
    std::vector<std::string> expected = {"status 10 " + T("115"), "status 50 " + T("116")};
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "u" + std::to_string(i) + ".vorn";
        // The entry event counts from 0 while the text shown to the player counts from 1, so the
        // first update gives "entry 0/3" and "(1 of 3)".
        expected.push_back("entry " + std::to_string(i - 1) + "/3");
        expected.push_back("status 90 " + T("110") + " (" + name + ")");
        expected.push_back("status 100 " + T("110") + " " + name + " (" + std::to_string(i) + " " + T("285") +
                           " 3) 100% - " +
                           net::Downloader::formatFileSize(static_cast<int64_t>(archives[i - 1].size())));
        expected.push_back("status 90 " + T("136") + " " + name);
    }
    for (const auto& e : upToDate()) expected.push_back(e);
    std::vector<std::string> seen;
    for (size_t k = 0; k < events.size(); ++k) {
        // Intermediate progress lines may be summed up by the last one; the 100% line stays.
        const bool progress =
            events[k].find("% - ") != std::string::npos && events[k].find(" 100% - ") == std::string::npos;
        // Dropping the intermediate lines makes the comparison independent of how fast the files
        // arrive. A line with "25% - " goes, one with " 100% - " stays, and so do lines without a
        // percentage.
        if (!progress) seen.push_back(events[k]);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(UpdateRunTest, RunSlotAdmitsOneRunAtATime) {
    auto first = update::UpdateRun::tryAcquireRunSlot();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(update::UpdateRun::isRunGoing());
    // While the first slot is held a second request gives null at once instead of waiting.
    // Releasing the holder is what frees the slot, so the result must be kept for as long as the
    // run lasts.
    EXPECT_EQ(update::UpdateRun::tryAcquireRunSlot(), nullptr);
    first.reset();
    EXPECT_NE(update::UpdateRun::tryAcquireRunSlot(), nullptr);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// What the status line says of a download: which update of the pass, how much of how much, the
// pace and the time left, no percentage without a length, and that it waits for the server.
TEST(RunReporter, DownloadLinesSayWhereTheRunIs) {
    test::TempInstall install;  // the language tables
    std::vector<JobReport> reports;
    // Each reading of this clock moves it one second on, well beyond the pace limit, so none of
    // the lines below is held back.
    auto now = update::RunReporter::Clock::now();
    update::RunReporter reporter(JobContext([&](const JobReport& r) { reports.push_back(r); }), "eng.json",
                                 [&] { return now += std::chrono::seconds(1); });
    // Positions count from 0, so making entry 1 the current one gives b.vorn and "(2 of 3)" in the
    // lines below.
    reporter.beginPass({"a.grf", "b.vorn", "c.vorn"});
    reporter.beginApplying(1, true);
    // Takes the totals from progressOf and then sets pace and time left by hand, which makes the
    // expected text independent of real timing. A total of -1 means the length is not known, and
    // -1 seconds that no time left can be given.
    auto progress = [](int64_t total, int64_t received, int64_t pace, int left) {
        net::TransferProgress p = net::Downloader::progressOf(total, received);
        p.bytesPerSecond = pace;
        p.secondsLeft = left;
        return p;
    };
    net::TransferProgress waiting = progress(4 << 20, 1 << 20, 0, -1);
    waiting.waiting = true;
    net::TransferProgress retrying = waiting;
    retrying.retry = 2;
    // In the first row 3 MB remain at 512 KB/s, which is 6 s. In the fourth, 1023 MB remain at 1
    // MB/s, so 1023 s or 17 min 3 s, and 1 part of 1024 rounds down to 0%. The percentage is
    // absent without a length, and also while waiting, even though the length is known then.
    const struct {
        net::TransferProgress progress;
        const char* line;
        std::optional<int> percent;
    } cases[] = {
        {progress(4 << 20, 1 << 20, 512 << 10, 6),
         "Downloading update b.vorn (2 of 3) 25% - 1 MB of 4 MB - 512 KB/s - 6 s left", 25},
        {progress(4 << 20, 4 << 20, 512 << 10, 0), "Downloading update b.vorn (2 of 3) 100% - 4 MB", 100},
        {progress(-1, 3000, 0, -1), "Downloading update b.vorn (2 of 3) - 2.93 KB", std::nullopt},
        {progress(1 << 30, 1 << 20, 1 << 20, 1023),
         "Downloading update b.vorn (2 of 3) 0% - 1 MB of 1 GB - 1 MB/s - 17 min 3 s left", 0},
        {waiting, "Waiting for the server... b.vorn (2 of 3)", std::nullopt},
        {retrying, "Waiting for the server... b.vorn (2 of 3) - trying again (2)", std::nullopt},
    };
    for (const auto& c : cases) {
        reports.clear();
        reporter.downloadProgress(1, c.progress);
        ASSERT_EQ(reports.size(), 1u) << c.line;
        EXPECT_EQ(reports[0].text, c.line);
        EXPECT_EQ(reports[0].percent, c.percent) << c.line;
    }
    reports.clear();
    // Entry 2 is not the one being applied, so its progress must give no line at all.
    reporter.downloadProgress(2, progress(10, 5, 1, 5));
    EXPECT_TRUE(reports.empty()) << "a file fetched ahead waits for its turn";
}

// Progress reaches the status line at most every 100 ms (each line repaints the window), but the
// end of a file and the turn to waiting always do.
TEST(RunReporter, ProgressLinesKeepAPace) {
    test::TempInstall install;
    int lines = 0;
    // This clock stands still until the test moves it, so the time between two reports is exactly
    // what the test decides.
    auto now = update::RunReporter::Clock::now();
    update::RunReporter reporter(JobContext([&](const JobReport&) { ++lines; }), "eng.json", [&] { return now; });
    reporter.singleDownloadProgress("a.vorn", net::Downloader::progressOf(1000, 10));
    // These 98 reports, from 20 to 990 bytes, fall in the same instant as the first one, which
    // already produced a line, so none of them may add another.
    for (int received = 20; received < 1000; received += 10)
        reporter.singleDownloadProgress("a.vorn", net::Downloader::progressOf(1000, received));
    EXPECT_EQ(lines, 1) << "all within one instant";
    // The byte count is the same as in the last report of the loop; the change to waiting alone
    // must bring the line through.
    net::TransferProgress waiting = net::Downloader::progressOf(1000, 990);
    waiting.waiting = true;
    reporter.singleDownloadProgress("a.vorn", waiting);
    EXPECT_EQ(lines, 2);
    reporter.singleDownloadProgress("a.vorn", net::Downloader::progressOf(1000, 1000));
    EXPECT_EQ(lines, 3) << "the end of the file";
    // The clock moves by exactly one pace, so a report that comes just as the interval ends
    // already has to pass.
    now += update::RunReporter::kProgressPace;
    reporter.singleDownloadProgress("b.vorn", net::Downloader::progressOf(1000, 10));
    EXPECT_EQ(lines, 4) << "a pace later";
}

}  // namespace
}  // namespace vorn
