/*
 * Answers camera commands by keeping an 87-byte little-endian properties image and a separate
 * 12-byte working copy of the exposure configuration. A request enters through handle, which picks
 * a handler by group and command; the handler checks the payload length, changes state and returns
 * status, payload and perhaps an action for the caller to carry out. Time is passed in as now_s,
 * so cooling advances only with the times callers supply. The working exposure is loaded from the
 * image at construction and at a power cycle, so the image must be filled before that load.
 */
#include "camera_core.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/udp_socket.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/commands.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::sim {
namespace {

using wire::load_le;
using wire::store_le;

// Offsets in the properties image of the fields the camera itself changes or reads.
constexpr size_t kMacLow = 4;
constexpr size_t kMacHigh = 8;
constexpr size_t kPorts = 18;
constexpr size_t kFactoryOffset = 26;
constexpr size_t kStoredExposure = 28;  // 12 bytes laid out as the exposure configuration
constexpr size_t kHasTrigger = 40;
// The image is packed without padding, so this 64-bit field starts at an odd offset; go through
// load_le and store_le instead of casting a pointer into the array.
constexpr size_t kSerial = 41;
constexpr size_t kTexts = 49;
constexpr size_t kImageSensor = 61;
constexpr size_t kBoards = 63;
constexpr size_t kLimits = 68;
// Both cooling counters are 16 bits wide and live in the image, so a properties read reports them
// and a power cycle keeps them.
constexpr size_t kCoolingEnableCount = 73;
constexpr size_t kCoolingDisableCount = 75;

namespace cmd = protocol::commands;

using protocol::command_key;

// A camera takes a longer payload than it expects and reads only what it knows of it.
bool too_short(const protocol::CommandEntry& entry, size_t length) {
    return length < entry.request.minimum;
}

// Only the status marks a refusal: reply stays true and action stays None, so the host still gets
// an answer and the caller has nothing to carry out.
CommandResult refused(uint8_t status) {
    CommandResult result;
    result.status1 = status;
    return result;
}

// The bytes are copied into the result, which lets handlers pass local arrays that vanish when
// they return.
CommandResult with_payload(const uint8_t* bytes, size_t length) {
    CommandResult result;
    result.payload.assign(bytes, bytes + length);
    return result;
}

// Expects a zeroed image: fields not written here, such as the head word and the cooling counters,
// keep their zeros. For a serial number ending in 0x123456 the low word is 0x56123456, so bytes 4
// to 9 become 56 34 12 56 4C 02.
void store_default_image(std::array<uint8_t, kImageSize>& image, const SimulatorConfig& config) {
    // A locally administered MAC address derived from the serial number.
    store_le<uint32_t>(&image[kMacLow],
                       0x56000000u | static_cast<uint32_t>(config.serial_number & 0xFFFFFFu));
    // The 0x02 in the upper byte is the bit that marks a MAC address as locally administered.
    store_le<uint16_t>(&image[kMacHigh], 0x024C);
    store_le<uint32_t>(&image[kImageLocalIp], stored_form(config.camera_ip));
    store_le<uint32_t>(&image[kImageHostIp], stored_form(config.host_ip));
    store_le<uint16_t>(&image[kPorts + 0], protocol::kPixelCameraPort);
    store_le<uint16_t>(&image[kPorts + 2], protocol::kPixelHostPort);
    store_le<uint16_t>(&image[kPorts + 4], protocol::kCommandCameraPort);
    store_le<uint16_t>(&image[kPorts + 6], protocol::kCommandHostPort);
    store_le<uint16_t>(&image[kFactoryOffset], 100);
    store_le<uint32_t>(&image[kStoredExposure], 100);  // 100 ms, no delay, black 0, gain 0
    image[kStoredExposure + 11] = 1;                   // normal mode
    image[kHasTrigger] = 1;
    store_le<uint64_t>(&image[kSerial], config.serial_number);
    // Exactly 12 characters are copied, without the terminating zero; they fill bytes 49 to 60,
    // and a thirteenth would land in the image sensor field at 61.
    std::memcpy(&image[kTexts], "LNVXCM61SIM1", 12);
    store_le<uint16_t>(&image[kImageSensor], 0x6100);
    const uint8_t boards[] = {3, 2, 1, 1, 0};  // main, power, carrier, mechanical, liquid
    std::memcpy(&image[kBoards], boards, sizeof boards);
    image[kLimits + 0] = 30;
    // The signed value is kept as its two's complement byte, 0xE7.
    image[kLimits + 1] = static_cast<uint8_t>(-25);
    image[kLimits + 2] = 85;
}

}  // namespace

// Octets 1, 2, 3, 4 give 0x01020304, which store_le then lays down as bytes 4, 3, 2, 1. Text that
// does not parse yields 0, the same value as an all-zero address. The port is irrelevant here,
// hence 0.
uint32_t stored_form(const std::string& dotted) {
    const auto endpoint = platform::ipv4_endpoint(dotted.c_str(), 0);
    return endpoint ? ntohl(endpoint->sin_addr.s_addr) : 0;
}

// The configuration is copied but the clock is held by reference, so the clock must outlive this
// object. Construction also restarts that clock from zero.
CameraCore::CameraCore(const SimulatorConfig& config, CameraClock& clock, double now_s)
    : config_(config),
      clock_(clock),
      thermal_(config.ambient_celsius, config.cooling_rate_c_per_s, now_s),
      update_(config.firmware_steps_per_phase) {
    store_default_image(image_, config);
    load_exposure_from_image();
    clock_.power_on();
}

void CameraCore::load_exposure_from_image() {
    std::memcpy(exposure_.data(), &image_[kStoredExposure], exposure_.size());
}

// The image is left alone, so stored addresses, properties and cooling counters survive, while an
// exposure configuration written by command is lost. The alarm word, the last cooling option and
// the firmware faults also stay as they were. Cooling is switched off directly on the model, so
// the disable counter does not move.
void CameraCore::power_cycle(double now_s) {
    load_exposure_from_image();
    thermal_.disable(now_s);
    update_.reset();
    clock_.power_on();
}

// The offset must leave four bytes inside the image; kImageLocalIp and kImageHostIp are the
// intended arguments.
uint32_t CameraCore::stored_address(size_t offset) const {
    return load_le<uint32_t>(&image_[offset]);
}

uint64_t CameraCore::serial_number() const {
    return load_le<uint64_t>(&image_[kSerial]);
}

// Reads the working copy, not the image: exposure time at byte 0, delay at 4, speed at 11. The
// bytes between belong to sensor_state.
ExposureSettings CameraCore::exposure_settings() const {
    return {load_le<uint32_t>(&exposure_[0]), load_le<uint16_t>(&exposure_[4]), exposure_[11]};
}

// Not const because sampling goes through the thermal model. exposure_ms is left at 0 for the
// caller to fill in.
SensorState CameraCore::sensor_state(double now_s) {
    SensorState state;
    state.black_level = load_le<uint16_t>(&exposure_[6]);
    state.gain_register = load_le<uint16_t>(&exposure_[8]);
    state.gain_flag = exposure_[10];
    const double celsius = thermal_.sample(now_s).temperature;
    // Rounded to hundredths, then clamped before narrowing: -25.37 degrees becomes -2537, while
    // 400 degrees would be 40000 and is held at 32767 instead of wrapping negative.
    state.centi_celsius =
        static_cast<int16_t>(std::clamp(std::lround(celsius * 100.0), -32768L, 32767L));
    return state;
}

// The 12 configuration bytes go out exactly as held, followed by the caller's state byte, because
// the core does not track whether an exposure is running.
std::array<uint8_t, 13> CameraCore::exposure_reply(uint8_t exposure_state) const {
    std::array<uint8_t, 13> reply{};
    std::memcpy(reply.data(), exposure_.data(), exposure_.size());
    reply[12] = exposure_state;
    return reply;
}

// The addition is done in int and cut back to 16 bits, so a counter at 65535 wraps to 0.
void CameraCore::count_event(size_t offset) {
    store_le<uint16_t>(&image_[offset],
                       static_cast<uint16_t>(load_le<uint16_t>(&image_[offset]) + 1));
}

// Status, payload and action all travel in the result, and nothing is sent from here. Commands
// that take no payload ignore whatever length arrives. A new command needs a case here, otherwise
// it is answered with kStatusUnknown.
CommandResult CameraCore::handle(uint16_t group, uint8_t command, const uint8_t* payload,
                                 size_t length, uint8_t exposure_state, double now_s) {
    switch (command_key(group, command)) {
        case command_key(cmd::kReadFpgaVersion):
            // The reply length comes from the command table, so the configured version must hold
            // at least that many bytes.
            return with_payload(config_.fpga_version.data(), cmd::kReadFpgaVersion.reply_minimum);
        case command_key(cmd::kReadFirmwareVersion):
            return with_payload(config_.firmware_version.data(),
                                cmd::kReadFirmwareVersion.reply_minimum);
        case command_key(cmd::kSetCameraAddress):
            return store_address(kImageLocalIp, payload, length);
        case command_key(cmd::kSetExpectedHostAddress):
            return store_address(kImageHostIp, payload, length);
        case command_key(cmd::kAnnounceFirmware):
            return announce_firmware(payload, length);
        case command_key(cmd::kPrepareFirmwareUpdate):
            update_.prepare();
            return {};
        case command_key(cmd::kReadUpdateStatus):
            return update_status();
        case command_key(cmd::kSendFirmwareChunk):
            return firmware_chunk(payload, length);
        case command_key(cmd::kReboot): {
            CommandResult result;
            // A reboot is the one command whose result suppresses the reply. State is not reset
            // here; that happens in power_cycle.
            result.reply = false;
            result.action = Action::Reboot;
            return result;
        }
        case command_key(cmd::kStartExposure):
            return exposure_action(Action::Start);
        case command_key(cmd::kStopExposure):
            return exposure_action(Action::Stop);
        case command_key(cmd::kWriteExposureConfig):
            return write_exposure(payload, length);
        case command_key(cmd::kReadExposureConfig): {
            const auto reply = exposure_reply(exposure_state);
            return with_payload(reply.data(), reply.size());
        }
        case command_key(cmd::kArmTrigger):
            return exposure_action(Action::Arm);
        case command_key(cmd::kReadTempPower):
            return temp_power(now_s);
        case command_key(cmd::kEnableCooling):
            return enable_cooling(payload, length, now_s);
        case command_key(cmd::kDisableCooling):
            return disable_cooling(payload, length, now_s);
        case command_key(cmd::kReadAlarms):
            return alarm_word();
        case command_key(cmd::kWriteEeprom):
            return write_eeprom(payload, length);
        case command_key(cmd::kReadProperties):
            return with_payload(image_.data(), image_.size());
        case command_key(cmd::kSetClock):
            return set_clock(payload, length);
        case command_key(cmd::kTimedStart):
            return timed_start(payload, length);
        default:
            return refused(kStatusUnknown);
    }
}

CommandResult CameraCore::store_address(size_t offset, const uint8_t* payload, size_t length) {
    // Both address commands share this check, which must guarantee the four octets read below.
    if (too_short(cmd::kSetCameraAddress, length)) return refused(kStatusMalformed);
    // The request carries the octets first to last; the image keeps the number.
    const uint32_t address = (uint32_t{payload[0]} << 24) | (uint32_t{payload[1]} << 16) |
                             (uint32_t{payload[2]} << 8) | payload[3];
    store_le<uint32_t>(&image_[offset], address);
    return {};
}

CommandResult CameraCore::announce_firmware(const uint8_t* payload, size_t length) {
    if (too_short(cmd::kAnnounceFirmware, length)) return refused(kStatusMalformed);
    // The payload is a 16-bit value followed by a 32-bit one at byte 2. An announcement the update
    // object rejects counts as malformed, whereas a rejected chunk is reported as refused.
    if (!update_.announce(load_le<uint16_t>(payload), load_le<uint32_t>(payload + 2)))
        return refused(kStatusMalformed);
    return {};
}

CommandResult CameraCore::update_status() {
    const auto status = update_.poll(firmware_faults_);
    return with_payload(status.data(), status.size());
}

CommandResult CameraCore::firmware_chunk(const uint8_t* payload, size_t length) {
    if (too_short(cmd::kSendFirmwareChunk, length)) return refused(kStatusMalformed);
    // The first two bytes are a header, so a 1026-byte payload counts as 1024 bytes of data. Only
    // the length is passed on, not the data itself. The check above must ensure at least two
    // bytes, or the subtraction would wrap.
    if (!update_.chunk(load_le<uint16_t>(payload), length - 2, firmware_faults_))
        return refused(kStatusRefused);
    return {};
}

// The settings are copied at the moment of the command, so a later configuration write does not
// alter a result already handed out.
CommandResult CameraCore::exposure_action(Action action) const {
    CommandResult result;
    result.action = action;
    result.settings = exposure_settings();
    return result;
}

CommandResult CameraCore::write_exposure(const uint8_t* payload, size_t length) {
    if (too_short(cmd::kWriteExposureConfig, length)) return refused(kStatusMalformed);
    // Speed values 0 to 2 are accepted. Testing before the copy means a refused request leaves the
    // previous configuration whole.
    if (payload[11] > 2) return refused(kStatusMalformed);
    // Only the working copy changes; the stored exposure in the image keeps its value and returns
    // at the next power cycle.
    std::memcpy(exposure_.data(), payload, exposure_.size());
    return exposure_action(Action::None);
}

CommandResult CameraCore::temp_power(double now_s) {
    const ThermalSample sample = thermal_.sample(now_s);
    uint8_t bytes[8];
    const auto temperature = static_cast<float>(sample.temperature);
    const auto power = static_cast<float>(sample.power);
    // Each float is sent as its IEEE 754 bit pattern, low byte first: -10.0 is 0xC1200000 and goes
    // out as 00 00 20 C1.
    store_le<uint32_t>(bytes, std::bit_cast<uint32_t>(temperature));
    store_le<uint32_t>(bytes + 4, std::bit_cast<uint32_t>(power));
    return with_payload(bytes, sizeof bytes);
}

CommandResult CameraCore::enable_cooling(const uint8_t* payload, size_t length, double now_s) {
    if (too_short(cmd::kEnableCooling, length)) return refused(kStatusMalformed);
    // The setpoint is signed on the wire, so the cast must stay: 0xFFF6 means -10, not 65526.
    thermal_.enable(static_cast<int16_t>(load_le<uint16_t>(payload)), now_s);
    cooling_option_ = load_le<uint16_t>(payload + 2);
    // Counts accepted requests, not transitions: enabling cooling that is already on adds one too.
    count_event(kCoolingEnableCount);
    return {};
}

CommandResult CameraCore::disable_cooling(const uint8_t* payload, size_t length, double now_s) {
    if (too_short(cmd::kDisableCooling, length)) return refused(kStatusMalformed);
    thermal_.disable(now_s);
    cooling_option_ = load_le<uint16_t>(payload);
    count_event(kCoolingDisableCount);
    return {};
}

CommandResult CameraCore::alarm_word() const {
    uint8_t word[4];
    store_le<uint32_t>(word, alarms_);
    return with_payload(word, sizeof word);
}

// The payload is a leading guard word, the 83 image bytes from offset 4 on, and a trailing guard
// word at byte 87, 91 bytes in all. A guard that is not configured accepts any value. Both are
// tested before the copy, so a refusal changes nothing.
CommandResult CameraCore::write_eeprom(const uint8_t* payload, size_t length) {
    if (too_short(cmd::kWriteEeprom, length)) return refused(kStatusMalformed);
    const uint32_t leading = load_le<uint32_t>(payload);
    const uint32_t trailing = load_le<uint32_t>(payload + kImageSize);
    if ((config_.eeprom_leading_guard && leading != *config_.eeprom_leading_guard) ||
        (config_.eeprom_trailing_guard && trailing != *config_.eeprom_trailing_guard)) {
        return refused(kStatusRefused);
    }
    // The head word is the request's guard, not a property: the stored one stays.
    std::memcpy(&image_[4], payload + 4, kImageSize - 4);
    // The copy covers serial number, addresses and cooling counters as well. New stored exposure
    // values take effect only when a power cycle loads them.
    return {};
}

CommandResult CameraCore::set_clock(const uint8_t* payload, size_t length) {
    if (too_short(cmd::kSetClock, length)) return refused(kStatusMalformed);
    clock_.set(load_le<uint64_t>(payload));
    return {};
}

// The start time is handed over without comparing it with the clock, so a moment already past is
// still accepted here and left to the caller.
CommandResult CameraCore::timed_start(const uint8_t* payload, size_t length) const {
    if (too_short(cmd::kTimedStart, length)) return refused(kStatusMalformed);
    CommandResult result = exposure_action(Action::TimedStart);
    result.start_time_us = static_cast<int64_t>(load_le<uint64_t>(payload));
    return result;
}

}  // namespace lunvex::sim
