// Update runs against hostile servers and local faults: whatever goes wrong, the ledger never
// records what is not installed, and nothing installed is damaged by a failed update.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/Json.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "store/Language.h"
#include "support/Gzip.h"
#include "support/RawHttpServer.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/UpdateLedger.h"
#include "update/UpdateRun.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::TempInstall;
using test::UpdateServer;

std::string T(const std::string& key) { return store::languageText(key, "eng.json"); }

std::string vornOf(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string d;
    for (const auto& [name, content] : files) {
        const uint32_t n = static_cast<uint32_t>(name.size());
        for (int i = 0; i < 4; ++i) d += static_cast<char>((n >> (8 * i)) & 0xFF);
        d += name;
        for (int i = 0; i < 8; ++i) d += static_cast<char>((static_cast<uint64_t>(content.size()) >> (8 * i)) & 0xFF);
        d += content;
    }
    return test::zlibCompress(d);
}

std::vector<std::string> ledgerIds(const TempInstall& install) {
    std::vector<std::string> ids;
    for (const auto& e : parseJson(install.read("vorn/vorn.json"))) ids.push_back(jsonValueText(e["id"]));
    return ids;
}

bool contains(const std::vector<std::string>& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
}

// A server whose update files are answered raw: `files` maps the requested path to a whole answer.
class RawUpdateServer {
public:
    RawUpdateServer(std::string list, std::map<std::string, std::string> files)
        : m_list(std::move(list)), m_files(std::move(files)), m_server([this](RawHttpServer::Connection& c) {
              const std::string path = c.head.substr(4, c.head.find(' ', 4) - 4);
              if (path == "/updatelist") {
                  c.write(RawHttpServer::answer(200, {"Content-Length: " + std::to_string(m_list.size())}, m_list));
              } else if (auto it = m_files.find(path); it != m_files.end()) {
                  c.write(it->second);
              } else {
                  c.write(RawHttpServer::answer(404, {"Content-Length: 0"}, ""));
              }
          }) {}
    std::string url() const { return m_server.url(); }
    RawHttpServer& raw() { return m_server; }

private:
    std::string m_list;
    std::map<std::string, std::string> m_files;
    RawHttpServer m_server;
};

std::string okAnswer(const std::string& body) {
    return RawHttpServer::answer(200, {"Content-Length: " + std::to_string(body.size())}, body);
}

class UpdateRunFaultsTest : public ::testing::Test {
protected:
    std::vector<std::string> run(const std::string& url, const std::string& table = "eng.json",
                                 std::chrono::milliseconds lockWait = update::UpdateRun::kRunLockWait) {
        update::UpdateRun::Settings settings{url, "data.grf", table};
        settings.runLockWait = lockWait;
        settings.downloadRetry.firstPause = std::chrono::milliseconds(0);  // the attempts without their pauses
        update::UpdateRun run(settings);
        auto events = test::runAndRecord(run);
        state = run.state();
        return events;
    }
    TempInstall install;
    update::UpdateRun::RunState state{};
};

// A cut compressed answer for a ".vorn" update leaves the installed file as it was and records
// nothing; the same holds for a decompression bomb, which never reaches the disk.
TEST_F(UpdateRunFaultsTest, CutOrInflatedUpdatesChangeNoInstalledFile) {
    const std::string installed(20000, 'i');
    std::string noise;
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>('a' + (i * 7919) % 26);
    const std::string archive = vornOf({{"a.txt", noise}, {"b.txt", "B"}});
    const std::string gz = test::gzipCompress(archive);
    const std::string half = gz.substr(0, gz.size() / 2);
    const std::string bomb = test::gzipCompress(std::string(200u << 20, 'z'));
    const std::map<std::string, std::string> answers = {
        {"cut with its length",
         RawHttpServer::answer(200, {"Content-Encoding: gzip", "Content-Length: " + std::to_string(half.size())},
                               half)},
        {"cut, close-delimited", RawHttpServer::answer(200, {"Content-Encoding: gzip"}, half)},
        {"plain, cut", RawHttpServer::answer(200, {"Content-Length: " + std::to_string(archive.size())},
                                             archive.substr(0, archive.size() / 2))},
        {"bomb", RawHttpServer::answer(
                     200, {"Content-Encoding: gzip", "Content-Length: " + std::to_string(bomb.size())}, bomb)},
    };
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        install.write("a.txt", installed);
        install.write("vorn/vorn.json", "[]");
        RawUpdateServer server(R"([{"id":1,"gfile":"u.vorn","atype":"folder"}])", {{"/update/u.vorn", answer}});
        const auto events = run(server.url());
        EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
        EXPECT_EQ(install.read("a.txt"), installed);
        EXPECT_FALSE(install.exists("b.txt"));
        EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
        EXPECT_TRUE(fs::is_empty(install.data() / "staging"));
    }
}

// Update names as Windows reads them: letter case and trailing dots do not change the extension;
// names go into the address percent-encoded; a name that is a folder fails its entry.
TEST_F(UpdateRunFaultsTest, UpdateNamesAreReadAsWindowsReadsThem) {
    RawUpdateServer server(
        R"([{"id":1,"gfile":"A.VORN","atype":"folder"},{"id":2,"gfile":"b.vorn.","atype":"folder"},
            {"id":3,"gfile":"c d.vorn","atype":"folder"},{"id":4,"gfile":"x?a.vorn","atype":"folder"}])",
        {{"/update/A.VORN", okAnswer(vornOf({{"one.txt", "1"}}))},
         {"/update/b.vorn.", okAnswer(vornOf({{"two.txt", "2"}}))},
         {"/update/c%20d.vorn", okAnswer(vornOf({{"three.txt", "3"}}))},
         {"/update/x%3Fa.vorn", okAnswer(vornOf({{"four.txt", "4"}}))}});
    run(server.url());
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    EXPECT_EQ(ledgerIds(install), (std::vector<std::string>{"1", "2", "3", "4"}));
    for (const auto& [file, content] :
         std::map<std::string, std::string>{{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}, {"four.txt", "4"}})
        EXPECT_EQ(install.read(file), content) << file;

    for (const char* folder : {"update/", "sub\\\\", "."}) {
        SCOPED_TRACE(folder);
        install.write("vorn/vorn.json", "[]");
        RawUpdateServer folderServer(std::string(R"([{"id":1,"atype":"folder","gfile":")") + folder + "\"}]", {});
        const auto events = run(folderServer.url());
        EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
        EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
        EXPECT_TRUE(folderServer.raw().heads().size() == 1) << "only the list was asked for";
    }
}

// An archive that cannot be unpacked fails its entry: not recorded, nothing after it applied, and
// applied again by the next run.
TEST_F(UpdateRunFaultsTest, AFailedUnpackIsAFailedEntryRetriedNextRun) {
    UpdateServer server;
    server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"},
                       {"id":3,"gfile":"c.vorn","atype":"folder"}])");
    server.setFile("a.vorn", vornOf({{"a.txt", "A"}}));
    server.setFile("b.vorn", test::zlibCompress("\x05\x00\x00\x00"
                                                "b.txt"
                                                "\x10\x00\x00\x00\x00\x00\x00\x00"
                                                "short"));
    server.setFile("c.vorn", vornOf({{"c.txt", "C"}}));
    install.write("b.txt", "installed b");
    auto events = run(server.url());
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
    EXPECT_EQ(ledgerIds(install), std::vector<std::string>{"1"});
    EXPECT_TRUE(contains(events, "error 0 " + T("112") + " - (b.vorn) - [Cod. 16]"));
    EXPECT_EQ(install.read("b.txt"), "installed b");
    EXPECT_FALSE(install.exists("c.txt"));

    server.setFile("b.vorn", vornOf({{"b.txt", "B"}}));
    run(server.url());
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    EXPECT_EQ(ledgerIds(install), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(install.read("b.txt"), "B");
}

// With the disk full for the ledger only, the run stops with an error instead of going on and
// leaving a gap; the next run records what is installed.
TEST_F(UpdateRunFaultsTest, ALedgerThatCannotBeWrittenStopsTheRun) {
    UpdateServer server;
    server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"}])");
    server.setFile("a.vorn", vornOf({{"a.txt", "A"}}));
    server.setFile("b.vorn", vornOf({{"b.txt", "B"}}));
    install.write("vorn/vorn.json", "[]");
    platform::setWriteFailureInjection(
        [](const fs::path& p) { return p.filename().string().find("vorn.json") != std::string::npos; });
    const auto events = run(server.url());
    platform::setWriteFailureInjection({});
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
    EXPECT_EQ(events.back(), "error 0 " + T("139"));
    EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
    EXPECT_NE(install.read("vorn/vorn.log").find("No space left"), std::string::npos);

    run(server.url());
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    EXPECT_EQ(ledgerIds(install), (std::vector<std::string>{"1", "2"}));
}

// The files an update wrote reach the disk before the ledger records the update.
TEST_F(UpdateRunFaultsTest, UpdateFilesAreFlushedBeforeTheLedgerRecordsThem) {
    UpdateServer server;
    server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"}])");
    server.setFile("a.vorn", vornOf({{"sub/a.txt", "A"}}));
    server.setFile("b.vorn", vornOf({{"b.txt", "B"}}));
    install.write("vorn/vorn.json", R"([{"id":0,"file":"zero"}])");
    std::mutex mutex;
    std::vector<std::string> flushed;
    platform::setDiskFlushObserver([&](const fs::path& p) {
        std::lock_guard lock(mutex);
        flushed.push_back(fs::relative(p, install.root()).generic_string());
    });
    run(server.url());
    // A second run appends in place, through the pending record.
    server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"},
                       {"id":3,"gfile":"c.vorn","atype":"folder"}])");
    server.setFile("c.vorn", vornOf({{"c.txt", "C"}}));
    run(server.url());
    platform::setDiskFlushObserver({});
    ASSERT_EQ(ledgerIds(install), (std::vector<std::string>{"0", "1", "2", "3"}));
    auto at = [&](const std::string& name) {
        return std::find_if(flushed.begin(), flushed.end(),
                            [&](const std::string& f) { return f.find(name) != std::string::npos; }) -
               flushed.begin();
    };
    const auto firstLedgerWrite = at("vorn.json");
    EXPECT_LT(at("sub/a.txt"), firstLedgerWrite) << ::testing::PrintToString(flushed);
    EXPECT_LT(at("b.txt"), firstLedgerWrite);
    EXPECT_LT(at("c.txt"), at("vorn.json.pending")) << "the third update before its group's commit point";
    EXPECT_LT(at("vorn.json.pending"), static_cast<long>(flushed.size()));
    EXPECT_FALSE(install.exists("vorn/vorn.json.pending"));
    EXPECT_EQ(
        install.read("vorn/vorn.json"),
        "[\r\n    {\r\n        \"id\": 0,\r\n        \"file\": \"zero\"\r\n    },\r\n    {\r\n        \"id\": 1,\r\n"
        "        \"file\": \"a.vorn\"\r\n    },\r\n    {\r\n        \"id\": 2,\r\n        \"file\": \"b.vorn\"\r\n    "
        "},\r\n"
        "    {\r\n        \"id\": 3,\r\n        \"file\": \"c.vorn\"\r\n    }\r\n]\r\n")
        << "appends keep the ledger's layout";
}

// An append cut short after its commit point is finished when the ledger is next opened.
TEST_F(UpdateRunFaultsTest, AnAppendCutShortIsFinishedAtTheNextOpen) {
    const std::string head = "[\r\n    {\r\n        \"id\": 1,\r\n        \"file\": \"a\"\r\n    }";
    const std::string tail = ",\r\n    {\r\n        \"id\": 2,\r\n        \"file\": \"b\"\r\n    }\r\n]\r\n";
    // The pending record is written; the ledger got only part of the new tail.
    install.write("vorn/vorn.json", head + tail.substr(0, 9));
    install.write("vorn/vorn.json.pending", std::to_string(head.size()) + "\n" + tail);
    const auto ledger = update::UpdateLedger::open();
    EXPECT_TRUE(ledger.contains(2));
    EXPECT_EQ(install.read("vorn/vorn.json"), head + tail);
    EXPECT_FALSE(install.exists("vorn/vorn.json.pending"));
    // A pending record that does not fit the ledger (written for another one) is dropped.
    install.write("vorn/vorn.json", "[]");
    install.write("vorn/vorn.json.pending", std::to_string(head.size()) + "\n" + tail);
    EXPECT_FALSE(update::UpdateLedger::open().contains(2));
    EXPECT_EQ(install.read("vorn/vorn.json"), "[]");
}

// Two runs of one installation never overlap: the second waits, then says a run is going.
TEST_F(UpdateRunFaultsTest, ASecondRunWaitsThenReportsTheRunGoing) {
    UpdateServer server;
    server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"}])");
    server.setFile("a.vorn", vornOf({{"a.txt", "A"}}));
    auto held = platform::FileLock::acquire(install.data() / "update.lock", std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    const auto events = run(server.url(), "eng.json", std::chrono::milliseconds(300));
    EXPECT_EQ(events, std::vector<std::string>{"error 0 " + T("138")});
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
    EXPECT_EQ(server.downloads("a.vorn"), 0);
    held.reset();
    run(server.url());
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
}

// A text missing from the player's table is taken from the English one and logged once.
TEST_F(UpdateRunFaultsTest, AMissingTextFallsBackToEnglish) {
    Json br = parseJson(install.read("vorn/lang/br.json"));
    br.erase("115");
    br.erase("117");
    install.write("vorn/lang/br.json", br.dump());
    UpdateServer server;
    const auto events = run(server.url(), "br.json");
    EXPECT_EQ(events, (std::vector<std::string>{"status 10 " + T("115"), "status 100 " + T("117")}));
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    const std::string log = install.read("vorn/vorn.log");
    EXPECT_NE(log.find("has no text 115"), std::string::npos);
    EXPECT_EQ(log.find("has no text 115"), log.rfind("has no text 115")) << "once";
}

}  // namespace
}  // namespace vorn
