#include "CommandHelp.h"

#include <sstream>

namespace vorn::tool {

extern const char* const kToolPage;

namespace {

// A table cell as plain text: no backticks or emphasis, "\|" as "|", links as their text.
std::string plainText(const std::string& cell) {
    std::string out;
    for (size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == '`' || c == '*') continue;
        if (c == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') continue;
        if (c == ']' && i + 1 < cell.size() && cell[i + 1] == '(') {
            // "[text](address)": the text alone.
            const size_t close = cell.find(')', i);
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        if (c == '[') continue;
        out += c;
    }
    return out;
}

std::string wrapped(const std::string& text, size_t width) {
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        if (!line.empty() && 4 + line.size() + 1 + word.size() > width) {
            out += "    " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += "    " + line + "\n";
    return out;
}

}  // namespace

std::string formExplanation(const std::string& form, size_t width) {
    // The page's table row "| `FORM` | EXPLANATION |" (several forms may share a row, joined by
    // "<br>"), the form written with "|" escaped.
    std::string written;
    for (char c : form) written += c == '|' ? std::string("\\|") : std::string(1, c);
    std::istringstream page(kToolPage);
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const size_t cellEnd = line.find("` | ");
        if (cellEnd == std::string::npos) continue;
        const std::string forms = line.substr(2, cellEnd + 1 - 2);
        if (forms != "`" + written + "`" && forms.find("`" + written + "`<br>") == std::string::npos &&
            !forms.ends_with("<br>`" + written + "`"))
            continue;
        std::string cell = line.substr(cellEnd + 4);
        if (const size_t end = cell.rfind(" |"); end != std::string::npos) cell = cell.substr(0, end);
        return wrapped(plainText(cell), width);
    }
    return {};
}

}  // namespace vorn::tool
