// Windows cannot rename over a name another handle holds open: the GRF tool moves the open file
// aside first. A replace cut between its two renames leaves the name free, and the next merge
// finds the archive back.
#include <gtest/gtest.h>

#include "Grf.h"
#include "GrfFile.h"
#include "support/TempInstall.h"

namespace vorngrf {
namespace {

TEST(ReplaceSetAside, AMergeFindsTheArchiveAReplaceCutShortSetAside) {
    vorn::test::TempDir dir;
    vorn::test::writeBytes(dir.path() / "base" / "a.txt", "A");
    pack(dir.path() / "base", dir.path() / "main.grf");
    vorn::test::writeBytes(dir.path() / "patch" / "b.txt", "B");
    pack(dir.path() / "patch", dir.path() / "patch.grf");
    fs::rename(dir.path() / "main.grf", dir.path() / ".main.grf.replaced.x1y2z3");
    merge(dir.path() / "main.grf", dir.path() / "patch.grf");
    EXPECT_EQ(readArchive(dir.path() / "main.grf").entries.size(), 2u) << "merged into the archive set aside";
    EXPECT_FALSE(fs::exists(dir.path() / ".main.grf.replaced.x1y2z3"));
}

}  // namespace
}  // namespace vorngrf
