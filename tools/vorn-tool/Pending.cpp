// Command groups that later work fills in.
#include "Commands.h"

namespace vorn::tool {
void RegisterStartupCommands(CommandTable&) {}
}  // namespace vorn::tool
