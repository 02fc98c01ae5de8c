// The camera's side of a firmware update: announce, chunks taken strictly in order, then erase,
// write and verify advancing with each status poll until done. Pure state, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lunvex_sim/fault_plan.hpp"

namespace lunvex::sim {

class FirmwareUpdate {
public:
    static constexpr size_t kChunkSize = 300;
    static constexpr uint8_t kEnabled = 1;
    static constexpr uint8_t kDone = 2;
    static constexpr uint8_t kError = 4;

    explicit FirmwareUpdate(unsigned steps_per_phase);

    void prepare();
    // False for an announcement a camera cannot take (no chunks, or a size that does not
    // match the chunk count).
    bool announce(uint16_t chunk_count, uint32_t image_size);
    // False when no update was announced or the chunk's length is not its place's length; a
    // chunk already taken is answered but not counted again, one past the next is not taken.
    bool chunk(uint16_t index, size_t data_length, const FirmwareFaults& faults);
    // The 6-byte status; each poll after the last chunk moves the work on.
    std::array<uint8_t, 6> poll(const FirmwareFaults& faults);
    void reset();
    bool done() const { return phase_ == Phase::Done; }

private:
    enum class Phase { Idle, Prepared, Receiving, Erasing, Writing, Verifying, Done, Failed };
    size_t expected_length(uint16_t index) const;
    void progress(const FirmwareFaults& faults);

    unsigned step_;
    Phase phase_ = Phase::Idle;
    uint16_t chunk_count_ = 0;
    uint32_t image_size_ = 0;
    uint16_t received_ = 0;
    uint8_t erase_ = 0;
    uint8_t write_ = 0;
    uint8_t verify_ = 0;
    bool polled_ = false;  // the transfer's end has been reported once
};

}  // namespace lunvex::sim
