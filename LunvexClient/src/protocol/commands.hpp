// Every command the host sends: its group and number, the request payload it carries and what
// the issuing operation reads of the reply. The kind of entry says how the transaction treats
// the reply, so that an operation cannot wait for a reply the camera never sends, nor read a
// payload the camera is not bound to carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LunvexClient.h"

namespace lunvex::protocol {

// The request payload's size: fixed when both bounds agree.
struct PayloadSize {
    uint16_t minimum = 0;
    uint16_t maximum = 0;

    constexpr bool varies() const { return minimum != maximum; }
    constexpr bool admits(size_t length) const { return length >= minimum && length <= maximum; }
};

constexpr PayloadSize exactly(uint16_t length) {
    return {length, length};
}
constexpr PayloadSize between(uint16_t minimum, uint16_t maximum) {
    return {minimum, maximum};
}
constexpr PayloadSize kNoPayload = exactly(0);

// For a codec that lays out a fixed payload: a payload whose size varies does not compile.
consteval size_t fixed_size(PayloadSize size) {
    if (size.varies()) throw "the payload size varies";
    return size.maximum;
}

struct CommandEntry {
    uint16_t group = 0;
    uint8_t command = 0;
    PayloadSize request;
};

// Answered by a reply that the transaction awaits and judges; its payload is not read.
struct StatusCommand : CommandEntry {};

// Answered by a reply whose payload the operation reads: at least `reply_minimum` bytes.
struct QueryCommand : CommandEntry {
    size_t reply_minimum = 0;
};

// Not answered: the camera acts at once (it restarts) and the host does not wait.
struct UnansweredCommand : CommandEntry {};

// One number per (group, command) pair, for a dispatch or a count keyed by the pair.
constexpr uint32_t command_key(uint16_t group, uint8_t command) {
    return (uint32_t{group} << 8) | command;
}
constexpr uint32_t command_key(const CommandEntry& entry) {
    return command_key(entry.group, entry.command);
}

namespace commands {

// Versions: 15 bytes each, the size of a version entry.
inline constexpr QueryCommand kReadFpgaVersion{{0, 0, kNoPayload}, 15};
inline constexpr QueryCommand kReadFirmwareVersion{{0, 1, kNoPayload}, 15};

// Stored addresses: four octets, first to last.
inline constexpr StatusCommand kSetCameraAddress{{2, 0, exactly(4)}};
inline constexpr StatusCommand kSetExpectedHostAddress{{2, 1, exactly(4)}};

// Firmware update. A chunk is its 16-bit index and 1 to 300 bytes of the image.
inline constexpr StatusCommand kAnnounceFirmware{{3, 0, exactly(6)}};
inline constexpr StatusCommand kPrepareFirmwareUpdate{{3, 1, kNoPayload}};
inline constexpr QueryCommand kReadUpdateStatus{{3, 2, kNoPayload}, 6};
inline constexpr StatusCommand kSendFirmwareChunk{{3, 3, between(3, 302)}};
inline constexpr UnansweredCommand kReboot{{3, 4, kNoPayload}};

// Exposure. The configuration is written as 12 bytes and read back with the exposure state.
inline constexpr StatusCommand kStartExposure{{4, 0, kNoPayload}};
inline constexpr StatusCommand kStopExposure{{4, 1, kNoPayload}};
inline constexpr StatusCommand kWriteExposureConfig{{4, 2, exactly(12)}};
inline constexpr QueryCommand kReadExposureConfig{{4, 3, kNoPayload}, 13};
inline constexpr StatusCommand kArmTrigger{{4, 5, kNoPayload}};

// Cooling and alarms.
inline constexpr QueryCommand kReadTempPower{{6, 0, kNoPayload}, 8};
inline constexpr StatusCommand kEnableCooling{{6, 1, exactly(4)}};
inline constexpr StatusCommand kDisableCooling{{6, 2, exactly(2)}};
inline constexpr QueryCommand kReadAlarms{{7, 0, kNoPayload}, 4};

// The properties image: written whole between two guard words, read at least up to the end of
// liquid_cooling.
inline constexpr StatusCommand kWriteEeprom{{8, 0, exactly(91)}};
inline constexpr QueryCommand kReadProperties{{8, 1, kNoPayload}, 68};

// The camera clock, in microseconds since 1970.
inline constexpr StatusCommand kSetClock{{9, 0, exactly(8)}};
inline constexpr StatusCommand kTimedStart{{9, 1, exactly(8)}};

}  // namespace commands

// A version reply is read straight into the caller's version entry.
static_assert(commands::kReadFpgaVersion.reply_minimum == sizeof(lunvex_version_entry));
static_assert(commands::kReadFirmwareVersion.reply_minimum == sizeof(lunvex_version_entry));
}  // namespace lunvex::protocol
