#pragma once
// The operator's admin endpoint of `vorn-tool serve`: lists the launchers registered with the
// command service and pushes "/notify" or "/open-browser" to all of them or to some. Bound to
// 127.0.0.1 only; every request must carry the endpoint's own secret as a bearer token (not the
// launchers' token, which every launcher holds), and a push its body as application/json.
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

#include "channel/LineChannelServer.h"

namespace vorn::tool {

// Adds the admin routes to `http`. `secret`: the required bearer secret (empty: every request is
// refused).
void adminRoutes(httplib::Server& http, std::shared_ptr<channel::LineChannelServer> commands,
                 const std::string& secret);

}  // namespace vorn::tool
