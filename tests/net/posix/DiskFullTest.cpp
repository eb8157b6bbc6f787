// Downloads on a small disk (a tmpfs the test mounts, as root): a body keeps the reserve of its
// whole length free, and the part of a body the disk has no room for goes.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "platform/MachineInfo.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t MiB = 1u << 20;

class DiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk = dir.path() / "disk";
        fs::create_directories(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=24m") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here (the test needs root)";
        mounted = true;
        server.http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // No length: chunks until the client stops reading (at most 300 MiB).
            res.set_chunked_content_provider("application/octet-stream",
                                             [sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                                 static const std::string piece(256 * 1024, 'x');
                                                 if (sent >= 300 * MiB) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 sent += piece.size();
                                                 return sink.write(piece.data(), piece.size());
                                             });
        });
        server.http().Get("/sized", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(22 * MiB, 'y'), "application/octet-stream");
        });
        server.start();
    }
    void TearDown() override {
        if (mounted) ::umount(disk.c_str());
    }
    test::TempDir dir;
    fs::path disk;
    bool mounted = false;
    test::LoopbackServer server;
};

TEST_F(DiskFullTest, ABodyWithoutALengthStopsAtTheReserveAndItsPartGoes) {
    const auto done = net::Downloader::downloadResumable(server.url() + "/endless", (disk / "files.zip").string());
    ASSERT_FALSE(done);
    EXPECT_NE(done.reason().find("Not enough free disk space"), std::string::npos) << done.reason();
    EXPECT_FALSE(fs::exists(disk / "files.zip.part")) << "a part the disk has no room to finish goes";
    EXPECT_FALSE(fs::exists(disk / "files.zip"));
    EXPECT_GE(platform::freeDiskSpace(disk), 20 * MiB);
}

TEST_F(DiskFullTest, ABodyThatWouldLeaveLessThanItsReserveIsRefusedBeforeItsFirstByte) {
    // 22 MiB on 24 MiB free would leave 2 MiB, less than the 16 MiB such a body keeps free.
    const auto done = net::Downloader::downloadResumable(server.url() + "/sized", (disk / "data.grf").string());
    ASSERT_FALSE(done);
    EXPECT_NE(done.reason().find("Not enough free disk space"), std::string::npos) << done.reason();
    EXPECT_FALSE(fs::exists(disk / "data.grf.part"));
    EXPECT_GE(platform::freeDiskSpace(disk), 23 * MiB);
}

}  // namespace
}  // namespace vorn
