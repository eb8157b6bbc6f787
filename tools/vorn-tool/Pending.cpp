// Command groups that later work fills in.
#include "Commands.h"

namespace vorn::tool {
void RegisterClientCommands(CommandTable&) {}
void RegisterChannelCommands(CommandTable&) {}
void RegisterStartupCommands(CommandTable&) {}
}  // namespace vorn::tool
