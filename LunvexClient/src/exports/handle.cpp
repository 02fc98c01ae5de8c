// The handle's life outside a connection: create, destroy and the version text.
#include "connection/handle.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "exports/boundary.hpp"

extern "C" {

LUNVEX_API lunvex_camera* lunvex_camera_create(void) try {
    return new (std::nothrow) lunvex_camera();
} catch (...) {
    return nullptr;
}

LUNVEX_API void lunvex_camera_destroy(lunvex_camera* camera) try {
    if (camera == nullptr) return;
    // No library thread may outlive the record it points to.
    lunvex::tear_down(*camera);
    delete camera;
} catch (...) {
    // Destroy has no status to report with; a handle left unreleased beats ending the caller.
}

LUNVEX_API int32_t lunvex_client_get_version(char* text, size_t size) try {
    if (text == nullptr || size == 0) return LUNVEX_EINVAL;
    const int length = std::snprintf(text, size, "%s", LUNVEX_VERSION_STRING);
    if (length < 0) return LUNVEX_EIO;
    return static_cast<size_t>(length) < size ? 0 : LUNVEX_ENOSPC;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

}  // extern "C"
