// Client control, colours, version and the DNS switch.
#include <iostream>

#include "Commands.h"
#include "client/ClientManager.h"
#include "client/DNSChanger.h"
#include "platform/CommandRunner.h"
#include "platform/Paths.h"

namespace vorn::tool {

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

// The subcommand counts as the first argument in the limits below, so 2 stands for the subcommand
// and one name.
int Client(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const std::string& sub = args[0];
    if (sub == "count" || sub == "running" || sub == "kill") {
        RequireArgs(args, 2, 2);
        // The result is in the printed text, not in the exit status: "false" from running or kill
        // still returns 0.
        if (sub == "count") std::cout << TClientManager::CountProcessInstances(args[1]) << "\n";
        else if (sub == "running") std::cout << Bool(TClientManager::IsProcessRunning(args[1])) << "\n";
        else std::cout << Bool(TClientManager::KillProcessByName(args[1])) << "\n";
        return 0;
    }
    if (sub == "start") {
        RequireArgs(args, 2, 3);
        platform::ChildProcess handle;
        uint32_t pid = 0;
        // A missing arguments text is passed as an empty string. The call fills in the handle that
        // the wait below needs and the process number that is printed.
        if (!TClientManager::ExecuteClient(args[1], args.size() > 2 ? args[2] : std::string(),
                                           platform::ProgramFolder().string(), 1, handle, pid)) {
            std::cerr << "vorn-tool client start: cannot start " << args[1] << "\n";
            return 1;
        }
        // Flushed before the wait, so a caller reading the output knows the process number while
        // the client still runs.
        std::cout << "pid " << pid << std::endl;
        TClientManager::WaitForProcessExit(handle);
        std::cout << "exited" << std::endl;
        return 0;
    }
    throw UsageError("unknown subcommand " + sub);
}

int Color(const Args& args) {
    RequireArgs(args, 1, 1);
    char buf[16];
    // Pads with zeros to eight hexadecimal digits: 0xFF8000 prints as 00FF8000. Eight digits and
    // the closing zero fit the buffer of 16.
    std::snprintf(buf, sizeof(buf), "%08X", TClientManager::StringToAlphaColor(args[0]));
    std::cout << buf << "\n";
    return 0;
}

int Version(const Args& args) {
    RequireArgs(args, 0, 0);
    std::cout << TClientManager::GetFileVersion() << "\n";
    return 0;
}

// With --dry-run every outside command is printed instead of run.
bool DryRun(const Args& args, size_t from) {
    bool dry = false;
    // Starts after the arguments the caller has already used: 1 for dns, which has a provider
    // first, and 0 for flushdns. Any other text raises a usage error.
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--dry-run") dry = true;
        else throw UsageError("unknown argument " + args[i]);
    }
    return dry;
}

// Runs the action with the current command runner, or, for a dry run, with one that records the
// commands for printing.
template <typename Action>
int WithRunner(bool dry, Action&& action) {
    if (!dry) {
        action();
        return 0;
    }
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::SetCommandRunner(recorder);
    action();
    // The recorder is taken out of use before its lines are printed; the local pointer keeps it
    // alive until then.
    platform::SetCommandRunner(nullptr);
    for (const auto& line : recorder->Lines()) std::cout << line << "\n";
    return 0;
}

int Dns(const Args& args) {
    if (args.empty()) throw UsageError("expected google or cloudflare");
    // Has no starting value: each branch below either sets it or raises a usage error.
    TDNSProvider provider;
    if (args[0] == "google") provider = TDNSProvider::dpGoogle;
    else if (args[0] == "cloudflare") provider = TDNSProvider::dpCloudflare;
    else throw UsageError("expected google or cloudflare");
    // The options are read before the action runs, so a mistyped "--dry-run" stops the command
    // before any DNS setting changes.
    return WithRunner(DryRun(args, 1), [&] { TDNSManager::SetDNS(provider); });
}

int FlushDns(const Args& args) { return WithRunner(DryRun(args, 0), [] { TClientManager::FlushDNS(); }); }

}  // namespace

void RegisterClientCommands(CommandTable& table) {
    table["client"] = {"client count NAME\nclient running NAME\nclient kill NAME\nclient start PROGRAM [ARGUMENTS TEXT]", Client};
    table["color"] = {"color TEXT", Color};
    table["version"] = {"version", Version};
    table["dns"] = {"dns google|cloudflare [--dry-run]", Dns};
    table["flushdns"] = {"flushdns [--dry-run]", FlushDns};
}

}  // namespace vorn::tool
