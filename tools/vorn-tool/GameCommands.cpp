// Client control, colours, version and the DNS switch.
#include <iostream>

#include "CommandLine.h"
#include "actions/Environment.h"
#include "actions/PlayChecks.h"
#include "common/Color.h"
#include "common/Error.h"
#include "common/Png.h"
#include "common/Text.h"
#include "game/DnsSwitcher.h"
#include "game/GameClient.h"
#include "game/Processes.h"
#include "platform/CommandRunner.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramVersion.h"
#include "store/Fingerprint.h"
#include "store/Language.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;

// capture PROCESS FILE: the visible window of a running program saved as a PNG picture.
int capture(const Args& args) {
    requireArgs(args, 2, 2);
    // Checked before the capture, so a wrong name costs nothing. Case does not matter: "Shot.PNG"
    // passes and "shot.jpg" is a usage error.
    if (asciiLower(platform::nameExtension(args[1])) != ".png")
        throw UsageError("the picture's file name must end in .png");
    // Stands outside the try block, so an error raised by the capture goes to the caller as it is
    // and is not reported as a failure to save.
    const platform::WindowPixels pixels = game::captureProcessWindow(args[0]);
    try {
        platform::writeFileAtomic(platform::pathFromText(args[1]), encodePng(pixels.width, pixels.height, pixels.argb));
    } catch (const std::exception& e) {
        // Covers both encoding the picture and writing the file; either failure ends with exit
        // status 1.
        std::cerr << "Cannot save the picture " << args[1] << ": " << e.what() << "\n";
        return 1;
    }
    // Printed only once the file has been written, for example "800x600".
    std::cout << pixels.width << "x" << pixels.height << "\n";
    return 0;
}

// Three subcommands ask or act by process name and return at once; "start" stays until the client
// it started has ended.
int clientCommand(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const std::string& sub = args[0];
    if (sub == "count" || sub == "running" || sub == "kill") {
        requireArgs(args, 2, 2);
        // These calls return 0 whatever they print, so a script has to read the text to tell
        // "true" from "false".
        if (sub == "count")
            std::cout << game::countProcesses(args[1]) << "\n";
        else if (sub == "running")
            std::cout << boolText(game::isProcessRunning(args[1])) << "\n";
        else
            std::cout << boolText(game::killProcesses(args[1])) << "\n";
        return 0;
    }
    if (sub == "start") {
        requireArgs(args, 2, 3);
        platform::ChildProcess handle;
        uint32_t pid = 0;
        // Handle and process number are filled in by the call and used only after it succeeds. A
        // client that cannot be started gives exit status 1, without the "pid" line.
        if (!game::startClient(args[1], args.size() > 2 ? args[2] : std::string(),
                               platform::pathText(platform::programFolder()), handle, pid)) {
            std::cerr << "vorn-tool client start: cannot start " << args[1] << "\n";
            return 1;
        }
        // endl pushes this line out before the wait begins; otherwise a reader on a pipe might see
        // it only after the client has ended.
        std::cout << "pid " << pid << std::endl;
        game::waitForExit(handle);
        std::cout << "exited" << std::endl;
        return 0;
    }
    throw UsageError("unknown subcommand " + sub);
}

int color(const Args& args) {
    requireArgs(args, 1, 1);
    char buf[16];
    // Prints the colour as eight upper-case hexadecimal digits with leading zeros, so a value of
    // 0x1A2B becomes 00001A2B.
    std::snprintf(buf, sizeof(buf), "%08X", parseAlphaColor(args[0]));
    std::cout << buf << "\n";
    return 0;
}

// version [PROGRAM]: this tool's version, or the version a launcher program file carries (its
// version resource or the build's stamp; either system's program).
int version(const Args& args) {
    requireArgs(args, 0, 1);
    if (args.empty()) {
        std::cout << platform::programVersion() << "\n";
        return 0;
    }
    const std::string carried = platform::programFileVersion(platform::pathFromText(args[0]));
    if (carried.empty()) throw Error("\"" + args[0] + "\" carries no version this tool can read");
    std::cout << carried << "\n";
    return 0;
}

// "--dry-run": every outside command is printed instead of run.
void withDryRun(CommandLine& line, bool& dry) { line.app().add_flag("--dry-run", dry); }

// A dry run swaps the shared command runner for a recorder while the action runs, so only commands
// that go through that runner are held back and printed.
template <typename Action>
int withRunner(bool dry, Action&& action) {
    if (!dry) {
        action();
        return 0;
    }
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(recorder);
    action();
    // Ends the recording before the output loop. The recorder itself is still held by the local
    // pointer, so its lines can be read.
    platform::setCommandRunner(nullptr);
    for (const auto& line : recorder->lines()) std::cout << line << "\n";
    return 0;
}

int dns(const Args& args) {
    CommandLine line;
    std::string name;
    bool dry = false;
    line.app().add_option("PROVIDER", name)->required()->check(CLI::IsMember({"google", "cloudflare"}));
    withDryRun(line, dry);
    line.parse(args);
    const game::DnsProvider provider = name == "google" ? game::DnsProvider::Google : game::DnsProvider::Cloudflare;
    if (dry) {
        for (const auto& line : game::DnsSwitcher::plan(provider)) std::cout << line << "\n";
        return 0;
    }
    game::DnsSwitcher::switchTo(provider);
    return 0;
}

int flushDns(const Args& args) {
    CommandLine line;
    bool dry = false;
    withDryRun(line, dry);
    line.parse(args);
    return withRunner(dry, [] { game::flushDnsCache(); });
}

// play [--dry-run] [--public-key KEY]: what a click on Play does for the program folder: the
// configuration refreshed from its server, the checks in their order, then the client started
// (with --dry-run only named). Prints "start PROGRAM ARGUMENTS" (exit 0), or "stop TEXT" or
// "limit CLIENTS" (exit 1).
int play(const Args& args) {
    CommandLine line;
    bool dry = false;
    withDryRun(line, dry);
    line.withPublicKey();
    line.parse(args);
    const fs::path module = platform::dataFolder() / "vornsecurity.dll";
    const std::string securityHash = platform::fileExists(module) ? store::fileFingerprint(module) : std::string();
    actions::LiveEnvironment environment;
    const actions::PlayDecision d = actions::checkPlay(securityHash, environment);
    if (!d.statusKey.empty()) {
        std::cout << "stop " << store::playerText(d.statusKey) << d.statusSuffix << "\n";
        return 1;
    }
    if (!d.startClient) {
        std::cout << "limit " << d.runningClients << "\n";
        return 1;
    }
    // The login panel's account is the player's to type; a plain start has its fixed arguments.
    const auto arguments = game::clientArguments(d.configuration.loginMode, "USER", "PASSWORD");
    std::cout << "start " << platform::pathText(d.program) << (arguments ? " " + *arguments : std::string()) << "\n";
    if (dry || !arguments) return 0;
    if (d.configuration.loginMode == store::LoginMode::LoginPanel) {
        std::cerr << "play: this configuration starts the client with the login panel's account; only --dry-run "
                     "shows it\n";
        return 1;
    }
    platform::ChildProcess process;
    uint32_t pid = 0;
    if (!game::startClient(d.configuration.gameProgram, *arguments, platform::pathText(platform::programFolder()),
                           process, pid))
        return 1;
    std::cout << "pid " << pid << "\n";
    return 0;
}

}  // namespace

void registerGameCommands(CommandTable& table) {
    table["play"] = {"play [--dry-run] [--public-key KEY]", play};
    table["client"] = {
        "client count NAME\nclient running NAME\nclient kill NAME\nclient start PROGRAM [ARGUMENTS TEXT]",
        clientCommand};
    table["color"] = {"color TEXT", color};
    table["capture"] = {"capture PROCESS FILE", capture};
    table["version"] = {"version [PROGRAM]", version};
    table["dns"] = {"dns google|cloudflare [--dry-run]", dns};
    table["flushdns"] = {"flushdns [--dry-run]", flushDns};
}

}  // namespace vorn::tool
