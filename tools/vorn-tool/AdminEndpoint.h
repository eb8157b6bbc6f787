#pragma once
// The operator's admin endpoint of `vorn-tool serve`: lists the launchers registered with the
// command service and pushes "/notify" or "/open-browser" to all of them or to some. Bound to
// 127.0.0.1 only; when the site holds token.txt every request must carry it as a bearer token.
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

#include "channel/LineChannelServer.h"

namespace vorn::tool {

// Adds the admin routes to `http`. `token`: the required bearer token, if any.
void adminRoutes(httplib::Server& http, std::shared_ptr<channel::LineChannelServer> commands,
                 std::optional<std::string> token);

}  // namespace vorn::tool
