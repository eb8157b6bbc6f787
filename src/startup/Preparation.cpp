/*
 * Readies the installation in two stages that share one TSplashContext. FetchRemoteConfiguration
 * fills in the server address, token and channel from config.json, and TPreparationWorker::Run
 * uses them for its server calls, so the fetch has to come first. Run shows its progress through
 * ISplashSteps and turns an exception from a preparation step into one Error call.
 */
#include "startup/Preparation.h"

#include <cstdio>

#include "client/ClientManager.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "server/Download.h"
#include "server/ServerManager.h"
#include "store/ConfiFile.h"

namespace vorn {

namespace fs = std::filesystem;

std::string splash_text::DownloadText(int status) {
    // A negative status means the size is unknown. Status 42 gives a text ending in "... 42%", as
    // the doubled %% prints a single percent sign.
    if (status < 0) return "Aguarde, baixando arquivo de configuração...";
    char buf[96];
    std::snprintf(buf, sizeof(buf), "Aguarde, baixando arquivo de configuração... %d%%", status);
    return buf;
}

std::string FetchRemoteConfiguration(TSplashContext& context) {
    const fs::path data = platform::DataFolder();
    // The address is read before the file can be replaced, so a new URL_BASE takes effect only at
    // the next fetch. Token, channel and image are read afterwards and come from the new file.
    context.FUrlServidor = GetConfigValue("URL_BASE", data);
    const std::string fingerprint = FileFingerprint(data / "config.json");
    const std::string fresh = TServerManager::GetConfigJSON(context.FUrlServidor, fingerprint);
    // An empty answer leaves the present file as it is; writing it would wipe the configuration.
    if (!fresh.empty()) platform::WriteFileAtomic(data / "config.json", fresh);
    context.FToken = GetConfigValue("Token", data);
    context.ChannelTwitch = GetConfigValue("CHANNEL_TWITCH", data, "vorn.style");
    return GetConfigValue("IMAGE_SPLASH", data);
}

namespace {

void Prepare(TSplashContext& ctx, ISplashSteps& steps) {
    const fs::path program = platform::ProgramFolder();
    const fs::path data = platform::DataFolder();

    steps.Status(splash_text::kPreparing, 1);
    TServerManager::GetArchivesJSON(ctx.FUrlServidor);
    ctx.StatusLive = TServerManager::GetStatusLive(ctx.FUrlServidor, ctx.ChannelTwitch);
    TServerManager::GetStyle(ctx.FUrlServidor);
    if (!fs::exists(program / "Custom GRF")) fs::create_directory(program / "Custom GRF");
    if (!fs::exists(program / "backupGrf")) fs::create_directory(program / "backupGrf");

    steps.Status(splash_text::kAuthenticating, 2);
    TServerManager::GetFileSandBox(ctx.FUrlServidor, ctx.FToken);
    TServerManager::GetVornProc(ctx.FUrlServidor);
    TServerManager::GetVornAddress(ctx.FUrlServidor);
    ctx.HashAtualVornSecurity = GetConfigValue("HASH_SECURITY", data);
    ctx.VornSecurityHash = FileFingerprint(data / "vornsecurity.dll");

    const std::string own = TClientManager::GetFileVersion();
    const TUpdateVersion server = TServerManager::GetLastVersion(ctx.FUrlServidor);
    if (server.Version != own) {
        steps.Status(splash_text::kLauncherVersion, 0);
        TServerManager::GetNewVesionZIP(ctx.FUrlServidor);
    }

    // One backup of the main archive and its two records, while the disk has room for it.
    const std::string name = GetConfigValue("GRF_NAME", data);
    const fs::path grf = program / name;
    std::error_code ec;
    // Without a regular file of that name the size is -1, which any free space of 0 or more
    // exceeds. Only the archive's size is weighed, not that of the two records.
    const int64_t size = !name.empty() && fs::is_regular_file(grf, ec) ? static_cast<int64_t>(fs::file_size(grf, ec)) : -1;
    const int64_t free = static_cast<int64_t>(GetFreeDiskSpace());
    if (free > size && !platform::FileExists(program / "backupGrf" / name)) {
        steps.Status(splash_text::kBackup, 0);
        CopyFilesToFolder({grf, data / "vorn.system", data / "vorn.json"}, program / "backupGrf");
    }

    const fs::path ledger = data / "vorn.listFix";
    if (!platform::FileExists(ledger)) platform::WriteFileAtomic(ledger, "[]");
    const std::string list = TServerManager::GetListFix(ctx.FUrlServidor);
    // The list is fetched once, and each pass asks again against the same ledger; only an empty
    // URL ends the loop.
    for (;;) {
        ctx.FURL_FIX = TClientManager::GetFirstMissingUrlAndUpdateIds(list, ledger);
        if (ctx.FURL_FIX.empty()) break;
        TDownloader downloader;
        ctx.Downloader = &downloader;
        downloader.OnProgress = [&steps](TDownloader&, int status, const std::string&, const std::string&) {
            steps.DownloadProgress(status);
        };
        try {
            if (downloader.DownloadFile(ctx.FURL_FIX, (program / "fileFix").string(), ".zip")) {
                steps.Status(splash_text::kListFix, 0);
                ExtractZipAndDelete(program / "fileFix.zip", program);
            }
        } catch (...) {
            // The downloader lives on this pass's stack, so the shared pointer is cleared on both
            // ways out; otherwise it would dangle.
            ctx.Downloader = nullptr;
            throw;
        }
        ctx.Downloader = nullptr;
    }

    if (ctx.VornSecurityHash != ctx.HashAtualVornSecurity) {
        steps.Status(splash_text::kSecurityModule, 0);
        TServerManager::GetOSecurity(ctx.FUrlServidor);
    }
}

}  // namespace

void TPreparationWorker::Run(TSplashContext& context, ISplashSteps& steps) {
    try {
        Prepare(context, steps);
    } catch (const std::exception& e) {
        steps.Error(e.what());
        return;
    } catch (...) {
        steps.Error("unknown error");
        return;
    }
    // Finish is reached only when Prepare returned normally, so a run that reported an error never
    // goes on to it.
    steps.Finish(context);
}

}  // namespace vorn
