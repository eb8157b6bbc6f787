// ".vorn" archives, the applied-updates ledger and a whole update run without windows.
#include <iostream>
#include <mutex>

#include "CommandLine.h"
#include "api/PatchServerApi.h"
#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "game/GameClient.h"
#include "net/Downloader.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "startup/LauncherInstall.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/Language.h"
#include "update/GrfMerger.h"
#include "update/PackageInstall.h"
#include "update/UpdateRun.h"
#include "update/VornArchive.h"

namespace vorn::tool {

namespace {

// The command line names the archive first, while the library's pack takes the folder first, hence
// the swapped indexes. Extraction below takes the archive first in both places.
int pack(const Args& args) {
    requireArgs(args, 2, 2);
    update::VornArchive::pack(platform::pathFromText(args[1]), platform::pathFromText(args[0]));
    return 0;
}

int unpack(const Args& args) {
    requireArgs(args, 2, 2);
    const auto unpacked =
        update::VornArchive::extract(platform::pathFromText(args[0]), platform::pathFromText(args[1]));
    if (unpacked) return 0;
    std::cerr << "error: " << unpacked.reason() << "\n";
    return 1;
}

int ledger(const Args& args) {
    requireArgs(args, 0, 0);
    const auto path = platform::dataFolder() / "vorn.json";
    // No ledger file means that no update has been recorded yet: nothing is printed and the
    // command succeeds. A file that is there but holds no array is an error, which main turns into
    // exit code 1.
    if (!platform::fileExists(path)) return 0;
    const Json ledger = parseJson(platform::readTextFile(path));
    if (!ledger.is_array()) throw Error("The applied-updates ledger is not a JSON array");
    for (const auto& entry : ledger) {
        // Elements that are not objects or carry no "id" are passed over silently, so the number
        // of printed lines can be smaller than the array.
        if (entry.is_object() && entry.contains("id")) std::cout << jsonValueText(entry["id"]) << "\n";
    }
    return 0;
}

int update(const Args& args) {
    CommandLine line;
    std::string url, grf, lang;
    line.app().add_option("URL_BASE", url)->required();
    line.app().add_option("--grf", grf);
    line.app().add_option("--lang", lang);
    line.withPublicKey();
    line.parse(args);
    if (grf.empty()) grf = store::Configuration::read().mainArchive;
    update::UpdateRun run({url, grf.empty() ? "data.grf" : grf,
                           lang.empty() ? store::languageTableFor(store::readLanguageSetting()) : lang});

    std::mutex printMutex;
    const JobContext printing([&](const JobReport& r) {
        std::lock_guard lock(printMutex);
        // The entries reached come one per list entry: they go out with the next status line.
        std::cout << update::UpdateRun::reportLine(r) << '\n';
        if (!r.eventAs<update::RunEntry>()) std::cout.flush();
    });

    auto slot = update::UpdateRun::tryAcquireRunSlot();
    try {
        run.start(printing);
    } catch (const std::exception& e) {
        std::cerr << "vorn-tool update: " << e.what() << "\n";
        return 1;
    }
    return run.state() == update::UpdateRun::RunState::UpToDate ? 0 : 1;
}

// repack [GRF_NAME]: rewrites the archive (default: the main archive) without the blocks no entry
// reaches, as a run does before a merge when that is worth it; under the run lock, after what an
// interrupted run left is repaired.
int repack(const Args& args) {
    requireArgs(args, 0, 1);
    const std::string mainArchive = store::Configuration::read().mainArchive;
    const std::string main = mainArchive.empty() ? "data.grf" : mainArchive;
    const std::string grf = args.empty() ? main : args[0];
    const auto lock = update::UpdateRun::tryHoldRunLock();
    if (!lock) {
        std::cerr << "vorn-tool repack: an update run of this installation is going\n";
        return 1;
    }
    update::UpdateRun::recoverInterruptedWork(main);
    const auto before = update::GrfMerger::spaceUse(grf);
    if (!before) {
        std::cerr << "vorn-tool repack: \"" << grf << "\" is not a GRF archive the GRF tool library can read\n";
        return 1;
    }
    const Status repacked = update::GrfMerger::repack(grf, update::GrfMerger::recordKeyOf(grf, main), [](int percent) {
        std::cout << "progress " << percent << "%" << std::endl;
    });
    if (!repacked) {
        std::cerr << "vorn-tool repack: " << repacked.reason() << "\n";
        return 1;
    }
    const auto after = update::GrfMerger::spaceUse(grf);
    std::cout << grf << ": " << before->size << " -> " << (after ? after->size : 0) << " bytes\n";
    return 0;
}

// package files|data URL_BASE [--public-key KEY]: what the notice window's package pages do, for
// the program folder: the configuration refreshed from URL_BASE (checked with a key), then the
// package its "URL_DATA_SERVER" or "URL_DATA" names downloaded, checked and put in place. Prints
// "progress PERCENT RECEIVED" while it arrives and each file put in place.
int package(const Args& args) {
    CommandLine line;
    std::string kind, base;
    line.app().add_option("KIND", kind)->required()->check(CLI::IsMember({"files", "data"}));
    line.app().add_option("URL_BASE", base)->required();
    line.withPublicKey();
    line.parse(args);
    const update::Package which = kind == "data" ? update::Package::Data : update::Package::Files;
    api::PatchServerApi::refreshConfiguration(base);
    const store::Configuration configuration = store::Configuration::read();
    const std::string& url =
        which == update::Package::Data ? configuration.dataPackageUrl : configuration.filesPackageUrl;
    std::mutex printMutex;
    int shown = -2;
    const JobContext printing([&](const JobReport& report) {
        const auto* progress = report.eventAs<net::TransferProgress>();
        std::lock_guard lock(printMutex);
        if (!progress || progress->percent == shown) return;
        shown = progress->percent;
        std::cout << "progress " << progress->percent << " " << progress->received << std::endl;
    });
    const auto installed = update::installPackage(which, url, printing);
    if (!installed) {
        std::cerr << "vorn-tool package: " << installed.reason() << "\n";
        return 1;
    }
    for (const auto& file : installed.value().installed)
        std::cout << "installed " << platform::pathText(file.lexically_relative(platform::programFolder())) << "\n";
    return 0;
}

}  // namespace

// pack-release DIR RELEASE [--version A.B.C.D] [--changed-since PREVIOUS_DIR]: a launcher release of every file below
// DIR (paths relative to the program folder, permissions kept), for the server's "new-version/" folder. It carries the
// version of the launcher program it holds, read from that program.
int packRelease(const Args& args) {
    CommandLine line;
    std::string folder, release, previous, version;
    line.app()
        .add_option("DIR", folder, "the release's files laid out as the program folder, the launcher at its top")
        ->required();
    line.app().add_option("RELEASE", release, "the zip to write, for the site's new-version/ folder")->required();
    line.app().add_option("--version", version,
                          "the version the launcher in DIR must carry (default: the one it carries)");
    line.app().add_option("--changed-since", previous, "the folder of the release before: only what changed goes in");
    line.parse(args);
    if (!version.empty() && !api::signed_material::isReleaseVersion(version))
        throw UsageError("--version expects four whole numbers joined by dots, such as 1.2.0.0");
    const std::string packed =
        startup::packLauncherRelease(platform::pathFromText(folder), platform::pathFromText(release), version,
                                     previous.empty() ? std::filesystem::path() : platform::pathFromText(previous));
    std::cout << release << " (version " << packed << ")\n";
    return 0;
}

// install-release [RELEASE]: what the updater does, on the program folder (default: the release
// waiting in its data folder).
int installRelease(const Args& args) {
    CommandLine line;
    std::string given;
    line.app().add_option("RELEASE", given);
    line.withPublicKey();
    line.parse(args);
    const std::filesystem::path program = platform::programFolder();
    // One install at a time (the updater's, another tool's): waited for, announced.
    auto lock = startup::holdInstallLock(program, std::chrono::milliseconds(0));
    if (!lock) {
        std::cerr << "waiting for the launcher install that is going" << std::endl;
        lock = startup::holdInstallLock(program, std::chrono::minutes(10));
        if (!lock) {
            std::cerr << "Another install of the launcher is going\n";
            return 1;
        }
    }
    startup::recoverLauncherInstall(program);
    const std::filesystem::path release = given.empty() ? startup::findLauncherRelease(program / "vorn")
                                                        : std::filesystem::absolute(platform::pathFromText(given));
    if (release.empty()) {
        std::cerr << "No launcher release in " << platform::pathText((program / "vorn")) << "\n";
        return 1;
    }
    const auto result = startup::installLauncherRelease(release, program);
    if (!result.ok) {
        std::cerr << result.error << "\n";
        return 1;
    }
    for (const auto& file : result.installed) std::cout << file << "\n";
    return 0;
}

void registerUpdateCommands(CommandTable& table) {
    table["pack-release"] = {"pack-release DIR RELEASE [--version A.B.C.D] [--changed-since PREVIOUS_DIR]",
                             packRelease};
    table["install-release"] = {"install-release [RELEASE] [--public-key KEY]", installRelease};
    table["pack"] = {"pack ARCHIVE DIR", pack};
    table["unpack"] = {"unpack ARCHIVE DIR", unpack};
    table["ledger"] = {"ledger", ledger};
    table["package"] = {"package files|data URL_BASE [--public-key KEY]", package};
    table["repack"] = {"repack [GRF_NAME]", repack};
    table["update"] = {"update URL_BASE [--grf NAME] [--lang FILE] [--public-key KEY]", update};
}

}  // namespace vorn::tool
