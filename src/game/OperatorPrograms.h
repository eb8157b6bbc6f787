#pragma once
// Programs that the configuration or the style name ("GAME_EXE", "SETUP", "BUTTON_ACTIONn"). The
// server sends those texts, so a name is started only when it names an existing file inside the
// program folder by a relative name, outside "vorn/" (where the launcher keeps its own programs
// and where the server's pictures, staging and downloads go), also once links are followed.
// Without a signing key this keeps what the server sends in its place: it cannot start a picture
// it sent, a program elsewhere on the machine, or one of the launcher's own.
#include <filesystem>
#include <string>

#include "common/Result.h"

namespace vorn::game {

// The full path of the program `name` names, or why it may not be started.
Result<std::filesystem::path> operatorProgram(const std::string& name);
// True when `name` names a place an operator's program may be, where no file is (a partial
// install, a program an antivirus took): the player is told so rather than of a refusal.
bool isMissingOperatorProgram(const std::string& name);

// What a link button's action is: a web address for the browser (http or https only), a program
// of the operator, or refused.
struct LinkAction {
    enum class Kind { None, WebAddress, Program, Refused } kind = Kind::None;
    std::string address;            // WebAddress
    std::filesystem::path program;  // Program
    std::string reason;             // Refused
};
LinkAction linkAction(const std::string& action);

}  // namespace vorn::game
