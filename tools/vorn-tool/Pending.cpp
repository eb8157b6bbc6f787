// Command groups that later work fills in.
#include "Commands.h"

namespace vorn::tool {
void RegisterChannelCommands(CommandTable&) {}
void RegisterStartupCommands(CommandTable&) {}
}  // namespace vorn::tool
