// Local faults of an installation (records damaged by a disk or by hand, debris a kill left, a
// data folder that cannot be written): each costs at most the record it hits, is named in the log
// with its real cause, and never stops every later run.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/Json.h"
#include "net/HttpClient.h"
#include "platform/Files.h"
#include "store/Language.h"
#include "support/GrfBytes.h"
#include "support/Gzip.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/UpdateRun.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::string T(const std::string& key) { return store::languageText(key, "eng.json"); }

// A ".vorn" archive of one file.
std::string vornWith(const std::string& name, const std::string& content) {
    std::string d;
    const auto n = static_cast<uint32_t>(name.size());
    for (int i = 0; i < 4; ++i) d += static_cast<char>((n >> (8 * i)) & 0xFF);
    d += name;
    for (int i = 0; i < 8; ++i) d += static_cast<char>((static_cast<uint64_t>(content.size()) >> (8 * i)) & 0xFF);
    return test::zlibCompress(d + content);
}

bool contains(const std::vector<std::string>& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
}

class LocalFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::installGrfStandIns(install.data());
        server.setList(R"([{"id":1,"gfile":"a.vorn","atype":"folder"},{"id":2,"gfile":"b.vorn","atype":"folder"}])");
        server.setFile("a.vorn", vornWith("a.txt", "A"));
        server.setFile("b.vorn", vornWith("b.txt", "B"));
    }
    std::vector<std::string> run() {
        update::UpdateRun run({server.url(), "data.grf", "eng.json"});
        auto events = test::runAndRecord(run);
        state = run.state();
        return events;
    }
    test::TempInstall install;
    test::UpdateServer server;
    update::UpdateRun::RunState state{};
};

// Records in the places of the ledger's append record, or a ledger whose last entry lost its id:
// the run records its updates and the next one finds nothing new (before, every run failed, or
// merged again and grew the archive).
TEST_F(LocalFaultsTest, DamagedLedgerRecordsCostNoLaterRun) {
    fs::create_directories(install.data() / "vorn.json.pending" / "inside");
    run();
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate);
    EXPECT_TRUE(fs::is_directory(install.data() / "vorn.json.pending.damaged"));
    EXPECT_NE(install.read("vorn/vorn.log").find("vorn.json.pending"), std::string::npos);

    install.write("vorn/vorn.json", R"([{"id":1,"file":"a.vorn"},{"id":2,"file":"b.vorn"},{"file":"no id"}])");
    const auto again = run();
    EXPECT_EQ(state, update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(again);
    EXPECT_EQ(server.downloads("a.vorn"), 1);
}

// A data folder the run cannot write is said so, with the system's reason: it is no run going.
TEST_F(LocalFaultsTest, AnUnwritableDataFolderIsNotTakenForARunGoing) {
    // A folder holding something in the lock file's place: the lock cannot be opened for writing,
    // and the report says what is in the way.
    install.write("vorn/update.lock/something", "x");
    const auto events = run();
    EXPECT_EQ(state, update::UpdateRun::RunState::Stopped);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("error 0 " + T("280") + " ", 0), 0u) << events[0];
    EXPECT_NE(events[0].find("update.lock is a folder, not the run's lock file: remove it"), std::string::npos)
        << events[0];
    EXPECT_EQ(events[0].find(T("138")), std::string::npos);
    // An empty folder there goes, and the run with it.
    fs::remove_all(install.data() / "update.lock");
    fs::create_directories(install.data() / "update.lock");
    run();
    EXPECT_NE(state, update::UpdateRun::RunState::Stopped);
}

// A log that cannot be written never takes the place of the failure it records.
TEST_F(LocalFaultsTest, AFailedLogWriteLeavesTheRealError) {
    fs::create_directories(install.data() / "vorn.log");
    server.setList(R"([{"id":1,"gfile":"bad.vorn","atype":"folder"}])");
    server.setFile("bad.vorn", "not an archive");
    std::string raised;
    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run, &raised);
    EXPECT_EQ(raised, "");
    EXPECT_TRUE(contains(events, "error 0 " + T("113") + ": (bad.vorn)")) << ::testing::PrintToString(events);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::Stopped);
}

// The temporary files of killed copies go at the next run's start, and nothing of the player's.
TEST_F(LocalFaultsTest, TheStartRemovesTheLaunchersOwnTemporaryFiles) {
    const std::vector<std::string> debris = {".data.grf.Ab12Cd",
                                             "vorn/img/.bg.Xy12Zw",
                                             "backupGrf/.data.grf.Qw12Er",
                                             "vorn/.vorn.json.Zz99Yy",
                                             "vorn/incoming/.new-version.Kk12Ll",
                                             "vorn/incoming/.vornsecurity.zip.Mm34Nn"};
    for (const auto& name : debris) install.write(name, std::string(1000, 'x'));
    const std::vector<std::string> theirs = {".hidden.txt.Ab12Cd", "notes.txt", "vorn/img/bg.png"};
    for (const auto& name : theirs) install.write(name, "keep");
    run();
    for (const auto& name : debris) EXPECT_FALSE(install.exists(name)) << name;
    for (const auto& name : theirs) EXPECT_EQ(install.read(name), "keep") << name;
}

// Copies a killed run left beside an archive in a subfolder go too (the list names the folder).
TEST_F(LocalFaultsTest, CopiesBesideArchivesInSubfoldersGo) {
    server.setList(R"([{"id":1,"gfile":"p.grf","atype":"grf","mainGrf":"extra\\new.grf"}])");
    server.setFile("p.grf", "not a patch");
    install.write("extra/.new.grf.Ab12Cd", std::string(1000, 'x'));
    install.write("extra/.notes.txt.Ab12Cd", "keep");
    run();
    EXPECT_FALSE(install.exists("extra/.new.grf.Ab12Cd"));
    EXPECT_EQ(install.read("extra/.notes.txt.Ab12Cd"), "keep");
}

// The free-space reserve grows with the body: a small update still arrives on a nearly full disk.
TEST(FileSinkReserve, GrowsWithTheBody) {
    EXPECT_EQ(net::FileSink::reserveFor(27), net::FileSink::kMinimumReserve);
    EXPECT_EQ(net::FileSink::reserveFor(4u << 20), 4u << 20);
    EXPECT_EQ(net::FileSink::reserveFor(1u << 30), net::FileSink::kDiskReserve);
    // What may still be written keeps the reserve of the whole body then, not of what arrived so far.
    constexpr uint64_t MiB = 1u << 20;
    const struct {
        uint64_t free, written, budget;
    } cases[] = {
        {24 * MiB, 0, 12 * MiB},      // a 22 MiB body on 24 MiB free is refused halfway
        {1024 * MiB, 0, 1008 * MiB},  // a body without a length stops 16 MiB short of full
        {1024 * MiB, 500 * MiB, 1008 * MiB},
        {3 * MiB, 0, 3 * MiB / 2},  // a small update on a nearly full disk still arrives
        {MiB / 2, 0, 0},            // below the least reserve nothing more is written
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::FileSink::budgetFor(c.free, c.written), c.budget) << c.free << " " << c.written;
}

}  // namespace
}  // namespace vorn
