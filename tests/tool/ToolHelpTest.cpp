// vorn-tool's own help and its page in docs/: the same forms, and help for every command.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;

// The forms `vorn-tool --help` prints ("  vorn-tool FORM" lines), without the program's name.
std::vector<std::string> helpForms(const std::string& help) {
    std::vector<std::string> forms;
    std::istringstream lines(help);
    const std::string prefix = "  vorn-tool ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) forms.push_back(line.substr(prefix.size()));
    return forms;
}

// Every form the tool prints is on its page, as the page's tables write it (in backticks, with
// "|" escaped), and every command answers --help with its own forms.
TEST(ToolHelp, ThePageNamesEveryFormAndEachCommandHasHelp) {
    const auto help = runTool({"--help"});
    ASSERT_EQ(help.status, 0);
    const auto forms = helpForms(help.out);
    ASSERT_GT(forms.size(), 40u) << help.out;
    const std::string page = test::readBytes(VORN_TEST_DOCS_DIR "/vorn-tool.md");
    std::set<std::string> commands;
    for (const auto& form : forms) {
        std::string written;
        for (char c : form) written += c == '|' ? std::string("\\|") : std::string(1, c);
        EXPECT_NE(page.find("`" + written + "`"), std::string::npos) << "docs/vorn-tool.md lacks `" << written << "`";
        commands.insert(form.substr(0, form.find(' ')));
    }
    for (const auto& command : commands) {
        const auto own = runTool({command, "--help"});
        EXPECT_EQ(own.status, 0) << command;
        for (const auto& form : helpForms(own.out)) {
            EXPECT_EQ(form.substr(0, form.find(' ')), command) << own.out;
            // ... each explained in the page's words.
            EXPECT_NE(own.out.find("\n  " + form + "\n    "), std::string::npos) << "no explanation of " << form;
        }
        EXPECT_FALSE(helpForms(own.out).empty()) << command << ": " << own.out;
    }
    // A wrong line says why and shows the forms, with the usage status.
    const auto wrong = runTool({"serve"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("SITE is required"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace vorn
