#include "firmware_update.hpp"

#include <algorithm>

#include "protocol/byte_order.hpp"

namespace lunvex::sim {
namespace {
constexpr uint8_t kStalledWrite = 50;

uint8_t advanced(uint8_t percent, unsigned step) {
    return static_cast<uint8_t>(std::min(100u, percent + step));
}
}  // namespace

FirmwareUpdate::FirmwareUpdate(unsigned steps_per_phase)
    : step_((100 + std::max(1u, steps_per_phase) - 1) / std::max(1u, steps_per_phase)) {}

void FirmwareUpdate::reset() {
    phase_ = Phase::Idle;
    chunk_count_ = 0;
    image_size_ = 0;
    received_ = 0;
    erase_ = write_ = verify_ = 0;
    polled_ = false;
}

void FirmwareUpdate::prepare() {
    reset();
    phase_ = Phase::Prepared;
}

bool FirmwareUpdate::announce(uint16_t chunk_count, uint32_t image_size) {
    const uint64_t most = uint64_t{chunk_count} * kChunkSize;
    if (chunk_count == 0 || image_size == 0 || image_size > most ||
        image_size <= most - kChunkSize) {
        return false;
    }
    reset();
    phase_ = Phase::Receiving;
    chunk_count_ = chunk_count;
    image_size_ = image_size;
    return true;
}

size_t FirmwareUpdate::expected_length(uint16_t index) const {
    if (index + 1u < chunk_count_) return kChunkSize;
    return image_size_ - kChunkSize * (chunk_count_ - 1u);
}

bool FirmwareUpdate::chunk(uint16_t index, size_t data_length, const FirmwareFaults& faults) {
    if (phase_ == Phase::Idle || phase_ == Phase::Prepared || index >= chunk_count_) return false;
    if (data_length != expected_length(index)) return false;
    if (index < received_) return true;  // a repeat after a lost acknowledgement
    if (phase_ != Phase::Receiving || index > received_) return false;
    if (faults.refuse_ack) return true;
    ++received_;
    if (received_ == chunk_count_) phase_ = Phase::Erasing;
    return true;
}

void FirmwareUpdate::progress(const FirmwareFaults& faults) {
    switch (phase_) {
        case Phase::Erasing:
            if (faults.error_bit) {
                phase_ = Phase::Failed;
                return;
            }
            erase_ = advanced(erase_, step_);
            if (erase_ == 100) phase_ = Phase::Writing;
            return;
        case Phase::Writing:
            if (faults.never_finish && write_ >= kStalledWrite) return;
            write_ = advanced(write_, step_);
            if (faults.never_finish) write_ = std::min(write_, kStalledWrite);
            if (write_ == 100) phase_ = Phase::Verifying;
            return;
        case Phase::Verifying:
            verify_ = advanced(verify_, step_);
            if (verify_ == 100) phase_ = Phase::Done;
            return;
        default:
            return;
    }
}

std::array<uint8_t, 6> FirmwareUpdate::poll(const FirmwareFaults& faults) {
    // The poll that acknowledges the last chunk reports the transfer, not yet any work.
    const bool transfer_just_ended = phase_ == Phase::Erasing && erase_ == 0 && !polled_;
    if (!transfer_just_ended) progress(faults);
    if (phase_ == Phase::Erasing) polled_ = true;
    std::array<uint8_t, 6> status{};
    uint8_t flags = 0;
    if (phase_ != Phase::Idle) flags |= kEnabled;
    if (phase_ == Phase::Done) flags |= kDone;
    if (phase_ == Phase::Failed) flags |= kError;
    status[0] = flags;
    wire::store_le<uint16_t>(&status[1], received_);
    status[3] = erase_;
    status[4] = write_;
    status[5] = verify_;
    return status;
}

}  // namespace lunvex::sim
