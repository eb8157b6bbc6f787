// vorn-tool: the operator's and tester's command line over the launcher's core.
#include <cstdio>
#include <iostream>

#include "Commands.h"
#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "common/Signing.h"
#include "common/Text.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"

namespace vorn::tool {

void requireArgs(const Args& args, size_t min, size_t max) {
    if (args.size() < min || args.size() > max) throw UsageError("wrong number of arguments");
}

int parsePort(const std::string& text) {
    try {
        return channel::CommandChannel::parsePort(text);
    } catch (const Error&) {
        throw UsageError("not a port number: " + text);
    }
}

int parseListenPort(const std::string& text) { return trimControl(text) == "0" ? 0 : parsePort(text); }

Args takePublicKeyOption(const Args& args) {
    Args rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--public-key") {
            rest.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size() || !signing::isPublicKey(args[i + 1]))
            throw UsageError("--public-key expects a public key as `vorn-tool sign keygen` prints it (ed25519:...)");
        signing::setTrustedKey(args[++i]);
    }
    return rest;
}

std::string readAllStdin() {
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), stdin)) > 0) data.append(buf, n);
    return data;
}

}  // namespace vorn::tool

namespace {

using namespace vorn::tool;

void printUsage(const CommandTable& table, std::ostream& out) {
    out << "usage: vorn-tool [--program-folder DIR] COMMAND [ARGS...]\n\ncommands:\n";
    for (const auto& [name, cmd] : table) {
        size_t start = 0;
        while (start < cmd.usage.size()) {
            size_t end = cmd.usage.find('\n', start);
            if (end == std::string::npos) end = cmd.usage.size();
            out << "  vorn-tool " << cmd.usage.substr(start, end - start) << "\n";
            start = end + 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    CommandTable table;
    registerStoreCommands(table);
    registerApiCommands(table);
    registerUpdateCommands(table);
    registerGameCommands(table);
    registerChannelCommands(table);
    registerStartupCommands(table);
    registerSignCommands(table);
    registerSiteCommands(table);

    vorn::platform::useBinaryStandardStreams();
    const Args args = vorn::platform::commandLineArguments(argc, argv);
    std::filesystem::path programFolder = std::filesystem::current_path();
    size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (args[i] == "--program-folder" && i + 1 < args.size()) {
            programFolder = vorn::platform::pathFromText(args[i + 1]);
            i += 2;
        } else if (args[i] == "--help") {
            printUsage(table, std::cout);
            return 0;
        } else {
            std::cerr << "vorn-tool: unknown option " << args[i] << "\n";
            printUsage(table, std::cerr);
            return 2;
        }
    }
    if (i >= args.size()) {
        printUsage(table, std::cerr);
        return 2;
    }
    vorn::platform::setProgramFolder(programFolder);

    const std::string name = args[i];
    auto it = table.find(name);
    if (it == table.end()) {
        std::cerr << "vorn-tool: unknown command " << name << "\n";
        printUsage(table, std::cerr);
        return 2;
    }
    Args rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    try {
        return it->second.run(rest);
    } catch (const UsageError& e) {
        std::cerr << "vorn-tool " << name << ": " << e.what() << "\nusage:\n";
        size_t start = 0;
        const auto& usage = it->second.usage;
        while (start < usage.size()) {
            size_t end = usage.find('\n', start);
            if (end == std::string::npos) end = usage.size();
            std::cerr << "  vorn-tool " << usage.substr(start, end - start) << "\n";
            start = end + 1;
        }
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vorn-tool " << name << ": " << e.what() << "\n";
        return 1;
    }
}
