#pragma once
// What `vorn-tool COMMAND --help` says of each form: the explanation docs/vorn-tool.md gives it
// (built into the tool), as plain text.
#include <string>

namespace vorn::tool {

// The page's explanation of `form` (a form as the command table writes it), wrapped to lines of at
// most `width` characters, each indented by four blanks; empty when the page has none.
std::string formExplanation(const std::string& form, size_t width = 100);

}  // namespace vorn::tool
