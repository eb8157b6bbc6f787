#include "startup/PreparationWorker.h"

#include "startup/ListFixLedger.h"
#include "startup/SplashTexts.h"

#include <cstdio>

#include "game/GameClient.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "net/Downloader.h"
#include "api/PatchServerApi.h"
#include "store/EncipheredFile.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

void prepare(StartupContext& ctx, SplashSteps& steps) {
    const fs::path program = platform::programFolder();
    const fs::path data = platform::dataFolder();

    steps.status(splash_text::kPreparing, 1);
    PatchServerApi::fetchArchives(ctx.serverUrl);
    ctx.liveOnline = PatchServerApi::isLiveOnline(ctx.serverUrl, ctx.liveChannel);
    PatchServerApi::fetchStyle(ctx.serverUrl);
    if (!fs::exists(program / "Custom GRF")) fs::create_directory(program / "Custom GRF");
    if (!fs::exists(program / "backupGrf")) fs::create_directory(program / "backupGrf");

    steps.status(splash_text::kAuthenticating, 2);
    PatchServerApi::fetchSandboxList(ctx.serverUrl, ctx.token);
    PatchServerApi::fetchVornProcess(ctx.serverUrl);
    PatchServerApi::fetchVornAddress(ctx.serverUrl);
    ctx.expectedSecurityHash = readConfigValue("HASH_SECURITY", data);
    ctx.securityHash = fileFingerprint(data / "vornsecurity.dll");

    const std::string own = programVersion();
    const LauncherVersion server = PatchServerApi::fetchLastVersion(ctx.serverUrl);
    if (server.version != own) {
        steps.status(splash_text::kLauncherVersion, 0);
        PatchServerApi::downloadLauncherUpdate(ctx.serverUrl);
    }

    // One backup of the main archive and its two records, while the disk has room for it.
    const std::string name = readConfigValue("GRF_NAME", data);
    const fs::path grf = program / name;
    std::error_code ec;
    const int64_t size = !name.empty() && fs::is_regular_file(grf, ec) ? static_cast<int64_t>(fs::file_size(grf, ec)) : -1;
    const int64_t free = static_cast<int64_t>(platform::freeDiskSpace(platform::programFolder()));
    if (free > size && !platform::fileExists(program / "backupGrf" / name)) {
        steps.status(splash_text::kBackup, 0);
        copyFilesToFolder({grf, data / "vorn.system", data / "vorn.json"}, program / "backupGrf");
    }

    const fs::path ledger = data / "vorn.listFix";
    if (!platform::fileExists(ledger)) platform::writeFileAtomic(ledger, "[]");
    const std::string list = PatchServerApi::fetchListFix(ctx.serverUrl);
    for (;;) {
        ctx.pendingFixUrl = takeFirstMissingFix(list, ledger);
        if (ctx.pendingFixUrl.empty()) break;
        Downloader downloader;
        ctx.downloader = &downloader;
        downloader.onProgress = [&steps](Downloader&, int status, const std::string&, const std::string&) {
            steps.downloadProgress(status);
        };
        try {
            if (downloader.download(ctx.pendingFixUrl, (program / "fileFix").string(), ".zip")) {
                steps.status(splash_text::kListFix, 0);
                extractZipAndDelete(program / "fileFix.zip", program);
            }
        } catch (...) {
            ctx.downloader = nullptr;
            throw;
        }
        ctx.downloader = nullptr;
    }

    if (ctx.securityHash != ctx.expectedSecurityHash) {
        steps.status(splash_text::kSecurityModule, 0);
        PatchServerApi::downloadSecurityModule(ctx.serverUrl);
    }
}

}  // namespace

void PreparationWorker::run(StartupContext& context, SplashSteps& steps) {
    try {
        prepare(context, steps);
    } catch (const std::exception& e) {
        steps.error(e.what());
        return;
    } catch (...) {
        steps.error("unknown error");
        return;
    }
    steps.finish(context);
}

}  // namespace vorn
