#include "files/setup_file.hpp"

#include "connection/handle.hpp"

namespace lunvex {

int32_t update_setup_file(lunvex_camera* camera) {
    // Read before the setup-file lock is taken: that lock is never held during a transaction.
    lunvex_camera_properties properties{};
    if (const int32_t status = read_properties(camera, properties); status != 0) {
        return status;
    }
    return record_in_setup_file(properties);
}

}  // namespace lunvex
