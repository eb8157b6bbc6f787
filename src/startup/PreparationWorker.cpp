#include "startup/PreparationWorker.h"

#include "startup/ListFixLedger.h"
#include "startup/SplashTexts.h"

#include <cstdio>
#include <set>

#include "api/PatchServerApi.h"
#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "game/GrfBackup.h"
#include "net/Downloader.h"
#include "platform/Desktop.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Zip.h"
#include "startup/LauncherInstall.h"
#include "startup/ReleaseOffer.h"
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

// With a signing key, a list-fix list that names anything must be signed and no older than the
// last one accepted. A refused list installs nothing this start (the refusal is in the log).
bool signedFixListAccepted(const std::string& serverUrl, const std::string& list, const JobContext& job) {
    if (trimControl(list).empty()) return true;  // no list (or an empty answer): nothing to install
    const Status signature = signed_material::checkServedSignature(signed_material::listFixListMaterial(), list,
                                                                   serverUrl + "/get-list-fix.sig", job);
    if (!signature) {
        signed_material::logRefusal("the list-fix list", signature.reason());
        return false;
    }
    const int64_t highest = signed_material::highestListId(tryParseJson(list).value_or(Json::array()));
    const Status notOlder = signed_material::checkNotOlderList(
        signed_material::kListFixList, highest, highestRecordedFix(platform::dataFolder() / "vorn.listFix"));
    if (!notOlder) {
        signed_material::logRefusal("the list-fix list", notOlder.reason());
        return false;
    }
    signed_material::recordAcceptedList(signed_material::kListFixList, highest);
    return true;
}

// Fetches, checks and unpacks one fix; why not, when it could not be installed.
Status installFix(const ListFix& fix, bool signedFixes, const JobContext& job);

void status(const JobContext& job, const char* key, int barStep) {
    JobReport report;
    report.text = splash_text::text(key);
    report.event = PreparationStep{barStep};
    job.report(report);
}

// The release the server offers, fetched only when it is newer than this launcher and did not
// already fail to install; a release replaced by it, or one that will not be installed, goes.
void fetchOfferedRelease(const std::string& serverUrl, const JobContext& job) {
    const std::string own = platform::programVersion();
    const api::LauncherVersion server = api::PatchServerApi::fetchLastVersion(serverUrl, job);
    switch (reviewOfferedRelease(server.version, own)) {
        case ReleaseState::Newer:
            status(job, store::msg::kSplashLauncherVersion, 0);
            if (const auto arrived = api::PatchServerApi::downloadLauncherUpdate(serverUrl, job))
                removeWaitingReleases(platform::dataFolder(), *arrived);
            return;
        case ReleaseState::Current: break;
        case ReleaseState::NotNewer:
            store::EventLog::note("The server offers the launcher version \"" + server.version + "\"",
                                  "it is not newer than this launcher (" + own + "): nothing is installed");
            break;
        case ReleaseState::DidNotInstall:
            store::EventLog::note("The server's launcher release " + server.version + " did not install",
                                  "this launcher is still " + own +
                                      " after installing it (its release holds another version, or the updater "
                                      "refused it): it is not offered again");
            break;
    }
    removeWaitingReleases(platform::dataFolder());
}

}  // namespace

platform::ZipRules listFixRules() {
    platform::ZipRules rules;
    rules.staging = platform::incomingFolder() / "fix";
    rules.maxBytes = kFixBytes;
    rules.acceptName = store::refuseLauncherOwnPath;
    return rules;
}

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
    // A module that is missing (an antivirus may have taken it) is fetched like one that differs.
    ctx.securityHash = platform::fileExists(data / "vornsecurity.dll")
                           ? store::fileFingerprint(data / "vornsecurity.dll")
                           : std::string();

    fetchOfferedRelease(ctx.serverUrl, job);

    // One backup of the main archive and its two records, while the disk has room for it; a
    // backup cut short (or damaged) is made again. It is made under the run lock, after what an
    // interrupted update or restore left is put right, so it is never a copy of a half-changed
    // archive (with no lock to be had, another program's update runs: the backup waits for a
    // later start).
    const std::string& name = configuration.mainArchive;
    if (game::GrfBackup::isNeeded(name)) {
        if (const auto runLock = update::UpdateRun::tryHoldRunLock()) {
            update::UpdateRun::recoverInterruptedWork(name);
            if (game::GrfBackup::isNeeded(name) && game::GrfBackup::describesArchive(name)) {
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
    // A fix is recorded only once it has arrived and been unpacked. One that cannot be fetched,
    // checked or unpacked is logged and passed over for this start (it is offered again at the
    // next one): the start goes on.
    std::set<int64_t> failed;
    if (!signedFixes || signedFixListAccepted(ctx.serverUrl, list, job)) {
        while (const auto fix = firstMissingFix(list, ledger, failed)) {
            const Status installed = installFix(*fix, signedFixes, job);
            if (installed) {
                recordFix(ledger, fix->id);
            } else {
                store::EventLog::note("A list fix was not installed (" + fix->url + ")", installed.reason());
                failed.insert(fix->id);
            }
        }
    }

    if (ctx.securityHash != ctx.expectedSecurityHash) {
        status(job, store::msg::kSplashSecurityModule, 0);
        api::PatchServerApi::downloadSecurityModule(ctx.serverUrl, job);
    }
}

namespace {

Status installFix(const ListFix& fix, bool signedFixes, const JobContext& job) {
    const JobContext fixDownload = job.withSink([&job](const JobReport& report) {
        if (const auto* progress = report.eventAs<net::TransferProgress>()) {
            JobReport shown;
            shown.text = splash_text::downloadText(progress->percent);
            if (progress->percent >= 0) shown.percent = progress->percent;
            shown.event = FixDownloadProgress{progress->percent};
            job.report(shown);
        }
    });
    if (!platform::isHttpAddress(fix.url)) return refuse("its address is no http or https address");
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
    const auto arrived = net::Downloader::download(fix.url, platform::pathText(platform::incomingFolder() / "fileFix"),
                                                   ".zip", fixDownload);
    if (!arrived) return refuse("it could not be downloaded: " + arrived.reason());
    if (signedFixes) {
        if (const Status hash = signed_material::checkFileHash(zip, fix.sha256); !hash) {
            signed_material::logRefusal("the fix \"" + fix.url + "\"", hash.reason());
            return refuse(splash_text::text(store::msg::kFixNotSigned));
        }
    }
    status(job, store::msg::kSplashListFix, 0);
    const platform::ZipRules rules = listFixRules();
    const auto unpacked = platform::unpackZip(zip, platform::programFolder(), rules);
    if (!unpacked) return refuse("it could not be unpacked: " + unpacked.reason());
    return {};
}

}  // namespace

}  // namespace vorn::startup
