#include "game/OperatorPrograms.h"

#include "common/Text.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"

namespace vorn::game {

namespace fs = std::filesystem;

namespace {

// True when `path` lies inside `folder` (both absolute, in normal form) and not below its "vorn/".
bool isOperatorPlace(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_relative(folder);
    if (relative.empty() || !platform::isContainedRelativePath(relative)) return false;
    return platform::comparableName(platform::pathText(*relative.begin())) != "vorn";
}

// The place a program name names, as written (before links are followed), or why it is no place
// an operator's program may be.
Result<fs::path> namedPlace(const std::string& given) {
    if (given.empty()) return refuse("no program is named");
    const fs::path relative = platform::fromBackslashName(given);
    if (!platform::isContainedRelativePath(relative))
        return refuse("\"" + given + "\" is not a name inside the program folder");
    const fs::path path = (platform::programFolder() / relative).lexically_normal();
    if (!isOperatorPlace(platform::programFolder().lexically_normal(), path))
        return refuse("\"" + given + "\" lies in the launcher's own folder");
    return path;
}

}  // namespace

bool isMissingOperatorProgram(const std::string& name) {
    const auto place = namedPlace(trimControl(name));
    std::error_code ec;
    return place && !fs::exists(fs::symlink_status(place.value(), ec));
}

Result<fs::path> operatorProgram(const std::string& name) {
    const std::string given = trimControl(name);
    const auto place = namedPlace(given);
    if (!place) return place;
    const fs::path path = place.value();
    // Followed through links, the program must still be the operator's.
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(platform::programFolder(), ec);
    const fs::path target = ec ? fs::path() : fs::weakly_canonical(path, ec);
    if (ec || !fs::is_regular_file(target, ec) || !isOperatorPlace(folder, target))
        return refuse("\"" + given + "\" is no program of the program folder");
    return path;
}

LinkAction linkAction(const std::string& action) {
    LinkAction out;
    const std::string text = trimControl(action);
    if (text.empty()) return out;
    if (platform::isHttpAddress(text)) {
        out.kind = LinkAction::Kind::WebAddress;
        out.address = text;
        return out;
    }
    auto program = operatorProgram(text);
    if (!program) {
        out.kind = LinkAction::Kind::Refused;
        out.reason = program.reason();
        return out;
    }
    out.kind = LinkAction::Kind::Program;
    out.program = program.value();
    return out;
}

}  // namespace vorn::game
