// The public headers must compile as C++ and give C linkage to the exports.
#include <type_traits>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"

static_assert(std::is_same_v<decltype(&lunvex_camera_create), lunvex_camera* (*)()>);
static_assert(sizeof(lunvex_camera_properties) == 64);

int lunvex_header_cxx_probe() {
    return LUNVEX_ETIMEDOUT;
}

static_assert(std::is_same_v<decltype(&lunvex_status_name), const char* (*)(int32_t)>);
static_assert(sizeof(lunvex_stream_statistics) == 64);
