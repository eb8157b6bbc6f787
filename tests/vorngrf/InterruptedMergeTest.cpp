// Merges that did not complete: the archive goes back to what its header describes, and a merge
// that completed before its fingerprint was recorded gets it recorded, so the installation never
// looks tampered with after a kill or a full disk.
#include <gtest/gtest.h>

#include "Grf.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/TempInstall.h"
#include "update/GrfMerger.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class InterruptedMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeBytes(dir.path() / "base" / "data" / "a.txt", "A0");
        vorngrf::pack(dir.path() / "base", main());
        test::writeBytes(dir.path() / "patch" / "data" / "b.txt", std::string(100000, 'b'));
        vorngrf::pack(dir.path() / "patch", patch());
        store::writeConfigPairs({"data", store::fileFingerprint(main())}, install.data(), "vorn.system");
        original = test::readBytes(main());
    }
    fs::path main() const { return install.root() / "data.grf"; }
    fs::path patch() const { return dir.path() / "patch.grf"; }
    test::TempInstall install;
    test::TempDir dir;
    std::string original;
};

// Killed after the blocks and table were appended, before the header: cut back to the old bytes.
TEST_F(InterruptedMergeTest, AMergeStoppedBeforeItsHeaderIsCutBack) {
    update::GrfMerger::noteMergeStarting("data.grf", "data");
    vorngrf::MergeOptions options;
    options.stopBeforeHeader = true;
    vorngrf::merge(main(), patch(), options);
    ASSERT_GT(fs::file_size(main()), original.size());
    EXPECT_FALSE(store::isMainArchiveAsRecorded("data.grf")) << "what the show check would have refused";

    update::GrfMerger::recoverInterruptedMerge();
    EXPECT_EQ(test::readBytes(main()), original);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));
}

// Killed after the header, before the run stored the new fingerprint: the merged archive is ours.
TEST_F(InterruptedMergeTest, AMergeThatCompletedGetsItsFingerprintRecorded) {
    update::GrfMerger::noteMergeStarting("data.grf", "data");
    vorngrf::merge(main(), patch());
    const std::string merged = test::readBytes(main());
    EXPECT_FALSE(store::isMainArchiveAsRecorded("data.grf"));

    update::GrfMerger::recoverInterruptedMerge();
    EXPECT_EQ(test::readBytes(main()), merged);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    EXPECT_EQ(vorngrf::readArchive(main()).entries.size(), 2u);
}

// Without a note nothing is touched, whatever the archive holds past its end.
TEST_F(InterruptedMergeTest, WithoutANoteNothingChanges) {
    test::writeBytes(main(), original + "operator's own trailing bytes");
    update::GrfMerger::recoverInterruptedMerge();
    EXPECT_EQ(test::readBytes(main()), original + "operator's own trailing bytes");
}

// A run that merged into another archive first and was killed inside the main archive's merge:
// every archive the run merged into is noted, so both are repaired and the main one is as
// recorded (before, the note named only the first archive, and the start stayed at 105).
TEST_F(InterruptedMergeTest, EveryArchiveTheRunMergedIntoIsRepaired) {
    const fs::path other = install.root() / "other.grf";
    fs::copy_file(main(), other);
    update::GrfMerger::noteMergeStarting("other.grf", "");
    vorngrf::merge(other, patch());
    const std::string otherMerged = test::readBytes(other);
    update::GrfMerger::noteMergeStarting("data.grf", "data");
    vorngrf::MergeOptions killed;
    killed.stopBeforeHeader = true;
    vorngrf::merge(main(), patch(), killed);
    vorngrf::merge(other, patch(), killed);

    update::GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_EQ(test::readBytes(main()), original);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    EXPECT_EQ(test::readBytes(other), otherMerged) << "its completed merge stays, the cut one goes";
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));
}

// A note the launcher could not have written names no archive it touches.
TEST_F(InterruptedMergeTest, NotesThatCannotBeOursAreDropped) {
    const std::string trailing = original + "appended by someone else";
    test::writeBytes(main(), trailing);
    test::writeBytes(install.root().parent_path() / "outside.grf", trailing);
    for (const char* note :
         {R"([{"archive":"../outside.grf","size":100,"recordKey":""}])", R"([{"archive":"data.grf","size":0}])",
          R"({"archive":"data.grf","size":-7})", R"([{"archive":"data.grf","size":999999999}])", "not json", "[1,2]"}) {
        install.write("vorn/grfmerge.pending", note);
        update::GrfMerger::recoverInterruptedMerge();
        EXPECT_EQ(test::readBytes(main()), trailing) << note;
        EXPECT_EQ(test::readBytes(install.root().parent_path() / "outside.grf"), trailing) << note;
        EXPECT_FALSE(install.exists("vorn/grfmerge.pending")) << note;
    }
}

// Bytes past what the main archive's header describes that no note names (a merge killed before
// its note held) go when the archive without them is the recorded one, and only then.
TEST_F(InterruptedMergeTest, UnnotedBytesPastTheMainArchiveGoWhenTheRecordSaysSo) {
    vorngrf::MergeOptions killed;
    killed.stopBeforeHeader = true;
    vorngrf::merge(main(), patch(), killed);
    update::GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_EQ(test::readBytes(main()), original);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));

    // An archive recorded with bytes of its own past its table keeps them.
    test::writeBytes(main(), original + "the operator's own bytes");
    store::writeConfigPairs({"data", store::fileFingerprint(main())}, install.data(), "vorn.system");
    update::GrfMerger::recoverInterruptedMerge("data.grf");
    EXPECT_EQ(test::readBytes(main()), original + "the operator's own bytes");
}

// Our GRF tool cuts back bytes an earlier merge left past the end before it merges, so repeated
// interrupted merges never pile up, and the result is what a clean merge gives.
TEST_F(InterruptedMergeTest, TheToolCutsBackLeftoversBeforeItMerges) {
    vorngrf::MergeOptions stop;
    stop.stopBeforeHeader = true;
    for (int i = 0; i < 3; ++i) vorngrf::merge(main(), patch(), stop);
    vorngrf::merge(main(), patch());
    const std::string afterLeftovers = test::readBytes(main());

    test::writeBytes(main(), original);
    vorngrf::merge(main(), patch());
    EXPECT_EQ(afterLeftovers, test::readBytes(main()));
}

}  // namespace
}  // namespace vorn
