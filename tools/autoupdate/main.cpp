// vorn/autoupdate (autoupdate.exe on Windows): the launcher's updater. The launcher starts it from its data folder when
// a newer release waits there and then ends; the updater waits for the launcher to go, installs the release (see
// startup/LauncherInstall.h: all files or none), and starts the launcher again.
//   autoupdate [RELEASE] [--no-start] [--public-key KEY]
// RELEASE defaults to the newest launcher release in the data folder. With a signing key built in
// (or given, for checking a release by hand) only a release signed by it (RELEASE.sig beside it)
// and newer than this program is installed. Exit status 0 when the release was installed, 1 when
// there was none or it was refused or rolled back, 2 for a wrong command line.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "common/Signing.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "startup/LauncherInstall.h"

namespace fs = std::filesystem;

namespace {

// Whether a launcher of this installation still runs.
bool launcherRunning(const fs::path& launcher) {
    std::error_code ec;
    for (const auto& p : vorn::platform::listProcesses()) {
        const fs::path exe = vorn::platform::executableOf(p.pid);
        if (!exe.empty() && fs::equivalent(exe, launcher, ec)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path release;
    bool start = true;
    const auto args = vorn::platform::commandLineArguments(argc, argv);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--no-start") {
            start = false;
        } else if (args[i] == "--public-key") {
            if (i + 1 >= args.size() || !vorn::signing::isPublicKey(args[i + 1])) {
                std::cerr << "autoupdate: --public-key expects a public key (ed25519:...)\n";
                return 2;
            }
            // A key built in is the operator's: no command line replaces it (anyone who can start
            // the updater could otherwise make it install their own release).
            const std::string& given = args[++i];
            const std::string builtIn = vorn::signing::builtInKey();
            if (!builtIn.empty() && given != builtIn) {
                std::cerr << "autoupdate: this updater has a signing key built in; --public-key cannot replace it\n";
                return 2;
            }
            vorn::signing::setTrustedKey(given);
        } else {
            release = fs::absolute(vorn::platform::pathFromText(args[i]));
        }
    }
    // The updater lives in the data folder, one level below the program folder.
    const fs::path program = vorn::platform::executablePath().parent_path().parent_path();
    vorn::platform::setProgramFolder(program);
    const fs::path launcher = program / vorn::platform::companionProgramName("vornpatcher");

    int status = 1;
    {
        // One install at a time, taken before anything else: a launcher started meanwhile (also
        // while this one waits for the launcher that started it to end) waits for this install,
        // and recovers nothing while it goes.
        const auto lock = vorn::startup::holdInstallLock(program, std::chrono::minutes(10));
        if (!lock) {
            std::cerr << "autoupdate: another install of the launcher is going\n";
            return 1;
        }
        for (int i = 0; i < 150 && launcherRunning(launcher); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        vorn::startup::recoverLauncherInstall(program);
        if (release.empty()) release = vorn::startup::findLauncherRelease(program / "vorn");
        if (release.empty()) {
            std::cerr << "autoupdate: no launcher release in " << vorn::platform::pathText((program / "vorn")) << "\n";
        } else {
            const auto result = vorn::startup::installLauncherRelease(release, program);
            if (result.ok) {
                std::cout << "autoupdate: installed " << result.installed.size() << " files from "
                          << vorn::platform::pathText(release) << "\n";
                status = 0;
            } else {
                std::cerr << "autoupdate: " << result.error << "\n";
            }
        }
    }  // the lock goes before the launcher starts, which takes it first thing
    if (start) {
        vorn::platform::StartOptions options;
        options.argv = {vorn::platform::pathText(launcher)};
        options.workingFolder = program;
        options.detached = true;
        options.quiet = true;
        if (auto pid = vorn::platform::startProcess(options)) vorn::platform::reapInBackground(*pid);
    }
    return status;
}
