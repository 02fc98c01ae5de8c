// The subcommands that report: discover and info.
#pragma once

#include <string>

namespace lunvex::tool {

int run_discover(bool json);
int run_info(const std::string& camera, const std::string& host_ip, bool json);

}  // namespace lunvex::tool
