#include "CommandLine.h"

#include "common/Signing.h"

namespace vorn::tool {

CommandLine::CommandLine() {
    // main() answers --help; words such as "-1sak1" are values, never short options.
    m_app.set_help_flag();
    m_app.allow_windows_style_options(false);
}

void CommandLine::withPublicKey() {
    m_app.add_option_function<std::string>(
        "--public-key",
        [](const std::string& key) {
            if (!signing::isPublicKey(key))
                throw CLI::ValidationError("--public-key",
                                           "expects a public key as `vorn-tool sign keygen` prints it (ed25519:...)");
            signing::setTrustedKey(key);
        },
        "the public key whose signatures are required");
}

void CommandLine::parse(const Args& args) {
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        m_app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
}

}  // namespace vorn::tool
