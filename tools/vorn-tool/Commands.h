#pragma once
// The command table of vorn-tool. Each group of subcommands registers itself from its own file;
// main() parses the global options and dispatches.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::tool {

// A wrong command line: printed with the usage text, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

struct Command {
    std::string usage;                    // one line per form, without the leading "vorn-tool "
    std::function<int(const Args&)> run;  // arguments after the command name; returns exit status
};

using CommandTable = std::map<std::string, Command>;

void registerStoreCommands(CommandTable& table);
void registerApiCommands(CommandTable& table);
void registerUpdateCommands(CommandTable& table);
void registerGameCommands(CommandTable& table);
void registerChannelCommands(CommandTable& table);
void registerStartupCommands(CommandTable& table);
void registerSignCommands(CommandTable& table);
void registerSiteCommands(CommandTable& table);

// Helpers shared by the command files.
void requireArgs(const Args& args, size_t min, size_t max);  // raises UsageError
int parsePort(const std::string& text);                      // raises UsageError
// A port to listen on: a port number, or 0 for one the system picks (the command then prints it).
int parseListenPort(const std::string& text);  // raises UsageError
std::string readAllStdin();
inline std::string boolText(bool value) { return value ? "true" : "false"; }

}  // namespace vorn::tool
