#include "startup/PreparationWorker.h"

#include "startup/ListFixLedger.h"
#include "startup/SplashTexts.h"

#include <cstdio>

#include "api/PatchServerApi.h"
#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "game/GrfBackup.h"
#include "net/Downloader.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Zip.h"
#include "startup/StartupContext.h"
#include "store/Configuration.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/MessageKeys.h"
#include "store/OwnFiles.h"
#include "store/RecordFiles.h"
#include "update/UpdateRun.h"

namespace vorn::startup {

namespace fs = std::filesystem;

namespace signed_material = api::signed_material;

namespace {

// The most one fix may unpack to.
constexpr uint64_t kFixBytes = 1ull << 30;

// Ends the preparation: nothing of a refused fix is installed.
[[noreturn]] void refuseFix(const std::string& what, const std::string& why) {
    signed_material::logRefusal(what, why);
    throw Error(splash_text::text(store::msg::kFixNotSigned));
}

// With a signing key, a list-fix list that names anything must be signed and no older than the
// last one accepted.
void checkSignedFixList(const std::string& serverUrl, const std::string& list, const JobContext& job) {
    if (trimControl(list).empty()) return;  // no list (or an empty answer): nothing to install
    const Status signature = signed_material::checkServedSignature(signed_material::listFixListMaterial(), list,
                                                                   serverUrl + "/get-list-fix.sig", job);
    if (!signature) refuseFix("the list-fix list", signature.reason());
    const int64_t highest = signed_material::highestListId(tryParseJson(list).value_or(Json::array()));
    const Status notOlder = signed_material::checkNotOlderList(signed_material::kListFixList, highest);
    if (!notOlder) refuseFix("the list-fix list", notOlder.reason());
    signed_material::recordAcceptedList(signed_material::kListFixList, highest);
}

void status(const JobContext& job, const char* key, int barStep) {
    JobReport report;
    report.text = splash_text::text(key);
    report.event = PreparationStep{barStep};
    job.report(report);
}

}  // namespace

void PreparationWorker::run(StartupContext& ctx, const JobContext& job) {
    const fs::path program = platform::programFolder();
    const fs::path data = platform::dataFolder();

    status(job, store::msg::kSplashPreparing, 1);
    api::PatchServerApi::fetchArchives(ctx.serverUrl, job);
    ctx.liveOnline = api::PatchServerApi::isLiveOnline(ctx.serverUrl, ctx.liveChannel, job);
    api::PatchServerApi::fetchStyle(ctx.serverUrl, job);
    if (!fs::exists(program / "Custom GRF")) fs::create_directory(program / "Custom GRF");
    if (!fs::exists(program / "backupGrf")) fs::create_directory(program / "backupGrf");

    status(job, store::msg::kSplashAuthenticating, 2);
    api::PatchServerApi::fetchSandboxList(ctx.serverUrl, ctx.token, job);
    api::PatchServerApi::fetchVornProcess(ctx.serverUrl, job);
    api::PatchServerApi::fetchVornAddress(ctx.serverUrl, job);
    const store::Configuration configuration = store::Configuration::read(data);
    ctx.expectedSecurityHash = configuration.expectedSecurityHash;
    ctx.securityHash = store::fileFingerprint(data / "vornsecurity.dll");

    const std::string own = platform::programVersion();
    const api::LauncherVersion server = api::PatchServerApi::fetchLastVersion(ctx.serverUrl, job);
    if (server.version != own) {
        status(job, store::msg::kSplashLauncherVersion, 0);
        api::PatchServerApi::downloadLauncherUpdate(ctx.serverUrl, job);
    }

    // One backup of the main archive and its two records, while the disk has room for it; a
    // backup cut short (or damaged) is made again. It is made under the run lock, after what an
    // interrupted update or restore left is put right, so it is never a copy of a half-changed
    // archive (with no lock to be had, another program's update runs: the backup waits for a
    // later start).
    const std::string& name = configuration.mainArchive;
    if (game::GrfBackup::isNeeded(name)) {
        if (const auto runLock = update::UpdateRun::tryHoldRunLock()) {
            update::UpdateRun::recoverInterruptedWork(name);
            if (game::GrfBackup::isNeeded(name)) {
                status(job, store::msg::kSplashBackup, 0);
                try {
                    game::GrfBackup::make(name);
                } catch (const std::exception& e) {
                    store::EventLog::note(e.what(), "backupGrf");
                }
            }
        }
    }

    const fs::path ledger = data / "vorn.listFix";
    prepareFixLedger(ledger);
    const std::string list = api::PatchServerApi::fetchListFix(ctx.serverUrl, job);
    const bool signedFixes = signed_material::required();
    if (signedFixes) checkSignedFixList(ctx.serverUrl, list, job);
    // A fix is recorded only once it has arrived and been unpacked; one that cannot be fetched
    // or unpacked ends the preparation and is offered again at the next start.
    while (const auto fix = firstMissingFix(list, ledger)) {
        const JobContext fixDownload = job.withSink([&job](const JobReport& report) {
            if (const auto* progress = report.eventAs<net::TransferProgress>()) {
                JobReport shown;
                shown.text = splash_text::downloadText(progress->percent);
                if (progress->percent >= 0) shown.percent = progress->percent;
                shown.event = FixDownloadProgress{progress->percent};
                job.report(shown);
            }
        });
        // The fix waits in the data folder's incoming folder until it is checked and unpacked;
        // nothing of it is in the program folder before.
        std::error_code ec;
        fs::create_directories(platform::incomingFolder(), ec);
        const fs::path zip = platform::incomingFolder() / "fileFix.zip";
        struct RemoveZip {
            const fs::path& zip;
            ~RemoveZip() {
                std::error_code e;
                fs::remove(zip, e);
            }
        } removeZip{zip};
        const auto arrived = net::Downloader::download(
            fix->url, platform::pathText(platform::incomingFolder() / "fileFix"), ".zip", fixDownload);
        if (!arrived) throw Error("Cannot download the fix \"" + fix->url + "\": " + arrived.reason());
        if (signedFixes) {
            if (const Status hash = signed_material::checkFileHash(zip, fix->sha256); !hash)
                refuseFix("the fix \"" + fix->url + "\"", hash.reason());
        }
        status(job, store::msg::kSplashListFix, 0);
        platform::ZipRules rules;
        rules.staging = platform::incomingFolder() / "fix";
        rules.maxBytes = kFixBytes;
        rules.acceptName = store::refuseLauncherOwnPath;
        const auto unpacked = platform::unpackZip(zip, program, rules);
        if (!unpacked) {
            store::EventLog::note("Cannot unpack the fix \"" + fix->url + "\"", unpacked.reason());
            throw Error("Cannot unpack the fix \"" + fix->url + "\": " + unpacked.reason());
        }
        recordFix(ledger, fix->id);
    }

    if (ctx.securityHash != ctx.expectedSecurityHash) {
        status(job, store::msg::kSplashSecurityModule, 0);
        api::PatchServerApi::downloadSecurityModule(ctx.serverUrl, job);
    }
}

}  // namespace vorn::startup
