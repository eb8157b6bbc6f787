// vorn-tool: the operator's and tester's command line over the launcher's core.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "CommandHelp.h"
#include "Commands.h"
#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "common/Text.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"

namespace vorn::tool {

void requireArgs(const Args& args, size_t min, size_t max) {
    // Both bounds are inclusive, and a subcommand counts as an argument. The UsageError makes main
    // print the command's forms and return 2.
    if (args.size() < min || args.size() > max) throw UsageError("wrong number of arguments");
}

int parsePort(const std::string& text) {
    try {
        // The channel's Error is turned into a UsageError, so a bad port is reported as misuse,
        // with the forms and exit code 2.
        return channel::CommandChannel::parsePort(text);
    } catch (const Error&) {
        throw UsageError("not a port number: " + text);
    }
}

// Zero is let through here only, and only when the trimmed text is exactly "0"; "00" still goes to
// parsePort.
int parseListenPort(const std::string& text) { return trimControl(text) == "0" ? 0 : parsePort(text); }

// Reads until the end of input and appends by count, so zero bytes survive. Empty input gives an
// empty string.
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

// The forms of a command, one per line, each after "  vorn-tool ".
void printForms(const Command& command, std::ostream& out) {
    size_t start = 0;
    while (start < command.usage.size()) {
        size_t end = command.usage.find('\n', start);
        // The last form has no newline after it, so its end is the end of the text. For "lang
        // get\nlang set N" the first form spans 0 to 8 and the next starts at 9.
        if (end == std::string::npos) end = command.usage.size();
        out << "  vorn-tool " << command.usage.substr(start, end - start) << "\n";
        start = end + 1;
    }
}

void printUsage(const CommandTable& table, std::ostream& out) {
    out << "usage: vorn-tool [--program-folder DIR] COMMAND [ARGS...]\n"
           "       vorn-tool COMMAND --help\n\ncommands:\n";
    for (const auto& [name, command] : table) printForms(command, out);
    out << "\nWhat each does: docs/vorn-tool.md.\n";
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

    // Must come before any command touches the streams: crypt passes raw bytes through them, and
    // text mode on Windows would alter line endings.
    vorn::platform::useBinaryStandardStreams();
    const Args args = vorn::platform::commandLineArguments(argc, argv);
    std::filesystem::path programFolder = std::filesystem::current_path();
    size_t i = 0;
    // Only options ahead of the command are taken here. The first argument without a leading dash
    // stops the loop, so later options reach the command untouched.
    while (i < args.size() && args[i].rfind("-", 0) == 0) {
        // Without a DIR after it, the option falls through to the unknown-option branch and
        // returns 2.
        if (args[i] == "--program-folder" && i + 1 < args.size()) {
            programFolder = vorn::platform::pathFromText(args[i + 1]);
            i += 2;
        } else if (args[i] == "--help" || args[i] == "-h") {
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
    // Set before the command runs, because handlers such as prepare and system ask for the program
    // folder.
    vorn::platform::setProgramFolder(programFolder);

    const std::string name = args[i];
    auto it = table.find(name);
    if (it == table.end()) {
        std::cerr << "vorn-tool: unknown command " << name << "\n";
        printUsage(table, std::cerr);
        return 2;
    }
    // With "--program-folder D lang get", i is 2 here, the name is "lang" and rest holds just
    // "get".
    Args rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // "COMMAND --help" (also after a subcommand) answers with the command's forms.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        std::cout << "usage:\n";
        printForms(it->second, std::cout);
        // Each form with what it does, as docs/vorn-tool.md (built in) says.
        std::istringstream forms(it->second.usage);
        for (std::string form; std::getline(forms, form);) {
            // Forms with no explanation are skipped, as they are already listed above.
            const std::string explanation = formExplanation(form);
            if (!explanation.empty()) std::cout << "\n  " << form << "\n" << explanation;
        }
        std::cout << "\nThe whole page: docs/vorn-tool.md (vorn-tool.md in the Windows tool zip).\n";
        return 0;
    }
    try {
        return it->second.run(rest);
    } catch (const UsageError& e) {
        // UsageError is caught ahead of the general handler, so misuse shows the forms and returns
        // 2, while other failures print their message alone and return 1.
        std::cerr << "vorn-tool " << name << ": " << e.what() << "\nusage:\n";
        printForms(it->second, std::cerr);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vorn-tool " << name << ": " << e.what() << "\n";
        return 1;
    }
}
