#include "ip_helper.hpp"

namespace lunvex::platform {

const IpHelper& system_ip_helper() {
    static const IpHelper helper = system_functions();
    return helper;
}

}  // namespace lunvex::platform
