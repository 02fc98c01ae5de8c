// A frame announced complete is read in place only while its ring slot still holds it: complete
// with its timestamp before the read, the same sequence after it (the capture's own check).
#pragma once

#include <atomic>

#include "LunvexClientExtensions.h"

namespace lunvex::view {

inline bool slot_holds(lunvex_camera* camera, int32_t slot, uint64_t timestamp,
                       lunvex_slot_state& state) {
    return lunvex_camera_get_slot_state(camera, slot, &state) == 0 && state.complete != 0 &&
           state.timestamp == timestamp;
}

inline bool slot_unchanged(lunvex_camera* camera, int32_t slot, uint64_t sequence) {
    // The reads of the pixels come before the second look at the slot.
    std::atomic_thread_fence(std::memory_order_acquire);
    lunvex_slot_state after{};
    return lunvex_camera_get_slot_state(camera, slot, &after) == 0 && after.sequence == sequence;
}

}  // namespace lunvex::view
