/*
 * Makes and checks frames that describe themselves. The first bytes of a frame hold a stamp with
 * the frame number, the scene options and the sensor state, and the pixels follow from that stamp
 * alone. Rendering goes piece by piece through render_in_pieces, either copied out to a caller or
 * compared with received data. A check therefore needs only the expected frame number: it reads
 * the stamp from the data and renders the same frame again.
 */
#include "lunvex_sim/sky_pattern.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "protocol/byte_order.hpp"
#include "protocol/crc32.hpp"
#include "protocol/pixel_format.hpp"
#include "sky_render.hpp"
#include "sky_scene.hpp"

namespace lunvex::sim {
namespace {

using protocol::kFrameBytes;
using wire::load_le;
using wire::store_le;

constexpr uint32_t kSceneMark = 0x31594B53;  // "SKY1"
// 32768 pixels, so a piece is at most 64 KiB and checking a frame never needs a second whole frame
// in memory.
constexpr size_t kChunkPixels = size_t{1} << 15;

// Offsets in the scene stamp, which follows the frame number's.
constexpr size_t kMark = 0, kSeed = 4, kStars = 8, kSky = 12, kHot = 16, kPsf = 20, kBlack = 22,
                 kExposure = 24, kGain = 28, kGainFlag = 30, kCelsius = 32, kCheck = 36;
// Ties the layout to the published size: a field added without moving kCheck and kSceneStampBytes
// together stops the build.
static_assert(kCheck + 4 == kSceneStampBytes);

// Renders [offset, offset + length) piece by piece, handing each piece's bytes to `use` with
// its offset; stops when `use` returns false.
template <typename Use>
void render_in_pieces(const FrameStamp& stamp, size_t offset, size_t length, Use use) {
    // The shared pointer keeps the scene alive for the whole loop, even if other callers push it
    // out of the cache meanwhile.
    const auto scene = sky_scene(stamp.scene);
    std::vector<uint16_t> pixels(kChunkPixels);
    for (size_t done = 0; done < length;) {
        const size_t piece = std::min(kChunkPixels * 2, length - done);
        // Bytes become pixels by halving, so offset and length must both be even.
        render_pixels(*scene, stamp, (offset + done) / 2, piece / 2, pixels.data());
        // Frames are little-endian on the wire while render_pixels writes native integers, so a
        // big-endian host swaps each pixel's bytes.
        if constexpr (std::endian::native == std::endian::big) {
            for (uint16_t& pixel : pixels) pixel = static_cast<uint16_t>(pixel >> 8 | pixel << 8);
        }
        if (!use(offset + done, reinterpret_cast<const uint8_t*>(pixels.data()), piece)) return;
        done += piece;
    }
}

}  // namespace

// Four little-endian 16-bit words, lowest first, then their complements. Frame 1 gives 01 00 and
// six zero bytes, then FE FF and six FF bytes.
void stamp_bytes(uint64_t frame_number, uint8_t (&out)[kStampBytes]) {
    for (size_t i = 0; i < 4; ++i) {
        const auto part = static_cast<uint16_t>(frame_number >> (16 * i));
        store_le<uint16_t>(out + 2 * i, part);
        store_le<uint16_t>(out + 8 + 2 * i, static_cast<uint16_t>(~part));
    }
}

void full_stamp_bytes(const FrameStamp& stamp, uint8_t (&out)[kFullStampBytes]) {
    uint8_t number[kStampBytes];
    stamp_bytes(stamp.frame_number, number);
    // Bytes 31, 34 and 35 of the scene stamp belong to no field; they must be zero and not
    // leftovers, since the checksum covers them.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, number, sizeof number);
    uint8_t* scene = out + kStampBytes;
    // The stamp records the options as sky_scene renders them, which normalizes too; raw options
    // out of range would describe another picture.
    const SkyOptions options = normalized(stamp.scene);
    store_le<uint32_t>(scene + kMark, kSceneMark);
    store_le<uint32_t>(scene + kSeed, options.seed);
    store_le<uint32_t>(scene + kStars, options.star_count);
    store_le<uint32_t>(scene + kSky, options.sky_level);
    store_le<uint32_t>(scene + kHot, options.hot_pixel_count);
    store_le<uint16_t>(scene + kPsf, static_cast<uint16_t>(std::lround(options.psf_fwhm_px * 100)));
    store_le<uint16_t>(scene + kBlack, stamp.sensor.black_level);
    store_le<uint32_t>(scene + kExposure, stamp.sensor.exposure_ms);
    store_le<uint16_t>(scene + kGain, stamp.sensor.gain_register);
    scene[kGainFlag] = stamp.sensor.gain_flag;
    // Stored as two's complement and cast back in read_stamp: -10.00 degrees is -1000, stored as
    // 0xFC18.
    store_le<uint16_t>(scene + kCelsius, static_cast<uint16_t>(stamp.sensor.centi_celsius));
    // Must come last: it covers the frame number and every scene field before it, so a number
    // joined to another frame's scene stamp does not pass.
    store_le<uint32_t>(scene + kCheck, protocol::crc32(out, kStampBytes + kCheck));
}

// Each word must match its complement, so an area of zeros is not taken for frame 0: its check
// words would have to be FFFF.
std::optional<uint64_t> stamped_frame_number(const uint8_t* data) {
    uint64_t number = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto part = load_le<uint16_t>(data + 2 * i);
        const auto check = load_le<uint16_t>(data + 8 + 2 * i);
        if (static_cast<uint16_t>(~part) != check) return std::nullopt;
        number |= uint64_t{part} << (16 * i);
    }
    return number;
}

std::optional<FrameStamp> read_stamp(const uint8_t* data) {
    const auto number = stamped_frame_number(data);
    const uint8_t* scene = data + kStampBytes;
    if (!number || load_le<uint32_t>(scene + kMark) != kSceneMark ||
        load_le<uint32_t>(scene + kCheck) != protocol::crc32(data, kStampBytes + kCheck)) {
        return std::nullopt;
    }
    FrameStamp stamp;
    stamp.frame_number = *number;
    stamp.scene.seed = load_le<uint32_t>(scene + kSeed);
    stamp.scene.star_count = load_le<uint32_t>(scene + kStars);
    stamp.scene.sky_level = load_le<uint32_t>(scene + kSky);
    stamp.scene.hot_pixel_count = load_le<uint32_t>(scene + kHot);
    // The same division as in normalized(), so the width comes back as the identical double and
    // the scene compares equal to the cached one.
    stamp.scene.psf_fwhm_px = load_le<uint16_t>(scene + kPsf) / 100.0;
    stamp.sensor.black_level = load_le<uint16_t>(scene + kBlack);
    stamp.sensor.exposure_ms = load_le<uint32_t>(scene + kExposure);
    stamp.sensor.gain_register = load_le<uint16_t>(scene + kGain);
    stamp.sensor.gain_flag = scene[kGainFlag];
    stamp.sensor.centi_celsius = static_cast<int16_t>(load_le<uint16_t>(scene + kCelsius));
    // A stamp whose scene could not have been rendered is no stamp of ours.
    if (sky_options_problem(stamp.scene) != nullptr) return std::nullopt;
    return stamp;
}

void render_frame(const FrameStamp& stamp, uint8_t* out) {
    render_frame_bytes(stamp, 0, kFrameBytes, out);
}

void render_frame_bytes(const FrameStamp& stamp, size_t offset, size_t length, uint8_t* out) {
    render_in_pieces(stamp, offset, length, [&](size_t at, const uint8_t* bytes, size_t size) {
        // `at` counts from the start of the frame, while `out` begins at `offset`.
        std::memcpy(out + (at - offset), bytes, size);
        return true;
    });
}

// Compares in three stages: the number against the caller's, then the scene stamp for validity,
// then every pixel against a fresh rendering of that stamp. Empty means the whole frame matches;
// `data` must hold kFrameBytes.
std::optional<size_t> first_mismatch(uint64_t frame_number, const uint8_t* data) {
    uint8_t number[kStampBytes];
    stamp_bytes(frame_number, number);
    for (size_t i = 0; i < kStampBytes; ++i) {
        if (data[i] != number[i]) return i;
    }
    const auto stamp = read_stamp(data);
    if (!stamp) return kStampBytes;  // the scene stamp is broken: the frame cannot be ours
    std::optional<size_t> mismatch;
    render_in_pieces(*stamp, 0, kFrameBytes, [&](size_t at, const uint8_t* bytes, size_t size) {
        // Whole pieces are compared first; only the piece that differs is searched byte by byte,
        // and returning false then spares the rendering of the rest.
        if (std::memcmp(data + at, bytes, size) == 0) return true;
        for (size_t i = 0; i < size; ++i) {
            if (data[at + i] != bytes[i]) {
                mismatch = at + i;
                break;
            }
        }
        return false;
    });
    return mismatch;
}

bool frame_matches(uint64_t frame_number, const uint8_t* data) {
    return !first_mismatch(frame_number, data).has_value();
}

}  // namespace lunvex::sim
