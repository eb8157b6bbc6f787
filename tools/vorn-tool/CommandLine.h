#pragma once
// The options and positionals of one command, parsed by CLI11: a command declares them on app(),
// then parses the words after its name (and its subcommand's). A wrong line raises UsageError
// with CLI11's reason; main() prints the command's usage with it. "--help" never reaches a
// command: main() answers it with the command's usage.
#include <CLI/CLI.hpp>

#include "Commands.h"

namespace vorn::tool {

class CommandLine {
public:
    CommandLine();
    CLI::App& app() { return m_app; }
    // "--public-key KEY": the key whose signatures this run requires (checked as it is parsed).
    void withPublicKey();
    void parse(const Args& args);

private:
    CLI::App m_app;
};

}  // namespace vorn::tool
