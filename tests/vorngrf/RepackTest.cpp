// Repacks through the GRF tool library: what a run does before a merge into an archive that
// merges have filled with unreachable blocks, what "vorn-tool repack" does by hand, and what the
// next start makes of a repack that was killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Grf.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/GrfMerger.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using update::GrfMerger;

class RepackTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::installGrfTool(install.data());
        test::writeBytes(dir.path() / "base" / "data" / "a.txt", "A0");
        vorngrf::pack(dir.path() / "base", main());
        // The same 100 kB entry (that does not compress) merged again and again: every merge
        // leaves the last copy behind.
        std::mt19937 noise(7);
        std::string b(100000, '\0');
        for (auto& c : b) c = static_cast<char>(noise());
        test::writeBytes(dir.path() / "patch" / "data" / "b.txt", b);
        vorngrf::pack(dir.path() / "patch", patch());
        for (int i = 0; i < 4; ++i) vorngrf::merge(main(), patch());
        recordMain();
    }
    fs::path main() const { return install.root() / "data.grf"; }
    fs::path patch() const { return dir.path() / "patch.grf"; }
    void recordMain() {
        store::writeConfigPairs({"data", store::fileFingerprint(main())}, install.data(), "vorn.system");
    }
    // The archive's entries with their contents, which a repack keeps.
    static std::vector<std::pair<std::string, std::string>> contents(const fs::path& archive, const fs::path& into) {
        fs::remove_all(into);
        vorngrf::extractAll(archive, into);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : fs::recursive_directory_iterator(into))
            if (e.is_regular_file())
                out.emplace_back(fs::relative(e.path(), into).generic_string(), test::readBytes(e.path()));
        std::sort(out.begin(), out.end());
        return out;
    }
    test::TempInstall install;
    test::TempDir dir;
};

TEST_F(RepackTest, SpaceUseAndTheDecision) {
    const auto use = GrfMerger::spaceUse("data.grf");
    ASSERT_TRUE(use);
    EXPECT_EQ(use->size, fs::file_size(main()));
    EXPECT_GT(use->unreachable, use->live) << "three dead copies of the entry";
    EXPECT_TRUE(GrfMerger::isRepackWorthwhile(*use, 10));

    struct Case {
        GrfMerger::SpaceUse use;
        uint64_t incoming;
        bool worthwhile;
    };
    const uint64_t gib4 = 1ull << 32;
    for (const Case& c :
         {Case{{1000, 600, 300}, 10, false}, Case{{1000, 300, 600}, 10, true},
          Case{{gib4 - 100, gib4 - 300, 150}, 10, false}, Case{{gib4 - 100, gib4 - 300, 150}, 1000, true},
          Case{{gib4 - 100, gib4 - 200, 0}, 1000, false}})
        EXPECT_EQ(GrfMerger::isRepackWorthwhile(c.use, c.incoming), c.worthwhile)
            << c.use.size << " " << c.use.live << " " << c.use.unreachable << " +" << c.incoming;

    EXPECT_FALSE(GrfMerger::spaceUse("missing.grf"));
    install.write("broken.grf", "not an archive");
    EXPECT_FALSE(GrfMerger::spaceUse("broken.grf"));
}

TEST_F(RepackTest, RepackKeepsTheEntriesAndRecordsTheNewFingerprint) {
    const auto before = contents(main(), dir.path() / "before");
    const uint64_t bloated = fs::file_size(main());
    std::vector<int> progress;
    const Status repacked = GrfMerger::repack("data.grf", "data", [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(repacked) << repacked.reason();
    EXPECT_LT(fs::file_size(main()), bloated / 3);
    EXPECT_EQ(contents(main(), dir.path() / "after"), before);
    EXPECT_EQ(GrfMerger::spaceUse("data.grf")->unreachable, 0u);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));
    // A merge into the repacked archive works as into any other.
    vorngrf::merge(main(), patch());
    EXPECT_EQ(contents(main(), dir.path() / "merged"), before);
}

// A repack never makes a changed archive look like the recorded one, and refuses (leaving the
// archive as it was) where it cannot work.
TEST_F(RepackTest, RefusalsAndArchivesThatAreNotAsRecorded) {
    store::writeConfigPairs({"data", "SOMETHING ELSE"}, install.data(), "vorn.system");
    ASSERT_TRUE(GrfMerger::repack("data.grf", "data"));
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), "SOMETHING ELSE");

    const std::string kept = test::readBytes(main());
    install.write("broken.grf", "not an archive");
    EXPECT_FALSE(GrfMerger::repack("broken.grf", ""));
    EXPECT_FALSE(GrfMerger::repack("../outside.grf", ""));
    EXPECT_EQ(test::readBytes(main()), kept);
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));
}

// A library of an earlier version, without the entry points: no repack, and the run merges as
// before. (Its own installation: a library the process once loaded stays loaded under its name.)
TEST(RepackWithAnEarlierLibrary, IsRefusedAndChangesNothing) {
    test::TempInstall install;
    test::TempDir dir;
    test::installGrfStandIns(install.data());
    test::writeBytes(dir.path() / "base" / "a.txt", "A");
    vorngrf::pack(dir.path() / "base", install.root() / "data.grf");
    const std::string kept = install.read("data.grf");
    EXPECT_FALSE(GrfMerger::spaceUse("data.grf"));
    const Status refused = GrfMerger::repack("data.grf", "data");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.reason().find("cannot repack"), std::string::npos) << refused.reason();
    EXPECT_EQ(install.read("data.grf"), kept);
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));
}

// A note written by hand (naming a merge, or a repack) over a changed archive records nothing:
// only a note bound to the launcher's own record may advance it.
TEST_F(RepackTest, AForgedMergeNoteRecordsNothing) {
    recordMain();
    const std::string recorded = store::readConfigValue("data", install.data(), "vorn.system");
    // The player's own change: the archive made anew with other content.
    test::writeBytes(dir.path() / "cheat" / "data" / "a.txt", "CHANGED");
    vorngrf::pack(dir.path() / "cheat", main());
    ASSERT_FALSE(store::isMainArchiveAsRecorded("data.grf"));
    const auto use = GrfMerger::spaceUse("data.grf");
    ASSERT_TRUE(use);
    const std::string forged[] = {
        R"([{"archive":"data.grf","size":54,"recordKey":"data"}])",
        R"([{"archive":"data.grf","size":54,"recordKey":"data","recorded":")" + recorded + R"(","kept":"00"}])",
        R"([{"archive":"data.grf","size":)" + std::to_string(use->size) + R"(,"recordKey":"data","repackLive":)" +
            std::to_string(use->live) + "}]",
    };
    for (const std::string& note : forged) {
        install.write("vorn/grfmerge.pending", note);
        GrfMerger::recoverInterruptedMerge("data.grf");
        EXPECT_FALSE(store::isMainArchiveAsRecorded("data.grf")) << note;
        EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), recorded) << note;
    }
}

// A repack killed after its new file took the archive's name, before the fingerprint was
// recorded: the next start records it. Killed before the rename, the old archive stays as it was;
// and an archive someone replaced meanwhile is not adopted.
TEST_F(RepackTest, AKilledRepackIsFinishedAtTheNextStart) {
    const auto use = GrfMerger::spaceUse("data.grf");
    ASSERT_TRUE(use);
    // The note as the launcher writes it: bound to the fingerprint it recorded.
    const std::string note = R"([{"archive":"data.grf","size":)" + std::to_string(use->size) +
                             R"(,"recordKey":"data","repackLive":)" + std::to_string(use->live) + R"(,"recorded":")" +
                             store::readConfigValue("data", install.data(), "vorn.system") + "\"}]";
    const std::string bloated = test::readBytes(main());

    install.write("vorn/grfmerge.pending", note);
    GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_EQ(test::readBytes(main()), bloated) << "killed before the rename";
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));

    install.write("vorn/grfmerge.pending", note);
    vorngrf::repack(main());
    EXPECT_FALSE(store::isMainArchiveAsRecorded("data.grf"));
    GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));

    // Killed between the two renames of a repack whose archive was held open (Windows): the old
    // archive, set aside, comes back.
    recordMain();
    const std::string repacked = test::readBytes(main());
    fs::rename(main(), install.root() / ".data.grf.replaced.a1b2c3");
    install.write("vorn/grfmerge.pending", note);
    GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_EQ(test::readBytes(main()), repacked);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));

    // Another archive under the name: its table does not start where the repack's would.
    recordMain();
    const std::string recorded = store::readConfigValue("data", install.data(), "vorn.system");
    install.write("vorn/grfmerge.pending", note);
    vorngrf::pack(dir.path() / "patch", main());
    GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), recorded);
}

// A run repacks an archive before its first merge into it when most of it is unreachable, with
// the repack's progress in the status line, and the record describes the archive at the end.
TEST_F(RepackTest, ARunRepacksBeforeItsFirstMergeIntoAFilledArchive) {
    test::UpdateServer server;
    const std::string update = test::readBytes(patch());
    server.setList(R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0},)"
                   R"({"id":2,"gfile":"p2.grf","atype":"grf","engine":0}])");
    server.setFile("p1.grf", update);
    server.setFile("p2.grf", update);
    const uint64_t bloated = fs::file_size(main());
    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate);

    const std::string repacked = "status 100 " + store::textOf("281", "eng.json") + " data.grf 100%";
    const auto repackEnd = std::find(events.begin(), events.end(), repacked);
    EXPECT_NE(repackEnd, events.end());
    EXPECT_LT(repackEnd, std::find(events.begin(), events.end(),
                                   "status 100 " + store::textOf("135", "eng.json") + " p1.grf 100%"))
        << "the repack comes before the merge";
    // One repack before two merges: after the first, one dead copy is less than what is live.
    EXPECT_EQ(std::count(events.begin(), events.end(), repacked), 1);
    // Four copies before the run (three dead); without the repack two more would have come.
    EXPECT_LT(fs::file_size(main()), bloated);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));
}

// By hand: "vorn-tool repack" under the run lock, refused while a run holds it.
TEST_F(RepackTest, TheToolRepacksByHand) {
    const uint64_t bloated = fs::file_size(main());
    const std::string root = install.root().string();
    const auto out = test::runTool({"--program-folder", root, "repack"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.out.find("data.grf: " + std::to_string(bloated) + " -> "), std::string::npos) << out.out;
    EXPECT_LT(fs::file_size(main()), bloated / 3);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));

    const auto held = update::UpdateRun::tryHoldRunLock();
    ASSERT_TRUE(held);
    const auto refused = test::runTool({"--program-folder", root, "repack", "data.grf"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("update run"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace vorn
