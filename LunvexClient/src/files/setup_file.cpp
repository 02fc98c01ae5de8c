#include "files/setup_file.hpp"

namespace lunvex {

int32_t update_setup_file(lunvex_camera* camera) {
    if (camera == nullptr) return LUNVEX_EINVAL;
    // Read before the setup-file lock is taken: that lock is never held during a transaction.
    lunvex_camera_properties properties{};
    if (const int32_t status = lunvex_camera_get_properties(camera, &properties); status != 0) {
        return status;
    }
    return record_in_setup_file(properties);
}

}  // namespace lunvex
