// The firmware upgrade's payloads, status decoding, decisions and progress texts, against
// bytes and texts written out here.
#include "protocol/firmware_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LunvexClient.h"

namespace fw = lunvex::protocol::firmware;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the first `length` bytes of a fixed array into a vector so that it can be compared with a
// literal of another size. The whole array is the default; a shorter length suits payloads that
// fill only part of their buffer. `length` must not exceed N, since nothing checks it.
template <size_t N>
Bytes bytes_of(const std::array<uint8_t, N>& array, size_t length = N) {
    return Bytes(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(length));
}

TEST(FirmwareImageSize, ChunkCountAndLimits) {
    struct Case {
        uint64_t size;
        uint64_t chunks;
        int32_t verdict;
    };
    // A chunk holds 300 bytes and the count has to fit in 16 bits, so the largest image is 65535 *
    // 300 = 19660500 bytes. One byte more needs chunk 65536 and is refused. The count itself is
    // still computed correctly for sizes that the check refuses, including 0 chunks for an empty
    // image.
    const Case cases[] = {
        {0, 0, LUNVEX_EINVAL},
        {1, 1, 0},
        {300, 1, 0},
        {301, 2, 0},
        {19660500, 65535, 0},
        {19660501, 65536, LUNVEX_EOVERFLOW},
        // Past 4 GiB a 32-bit size would wrap to a one-byte image.
        {(uint64_t{1} << 32) + 1, 14316558, LUNVEX_EOVERFLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(fw::chunk_count_of(c.size), c.chunks);
        EXPECT_EQ(fw::check_image_size(c.size), c.verdict);
    }
}

TEST(FirmwareImageSize, LastChunkHoldsTheRest) {
    // The arguments are the image size and a zero-based chunk index. 301 bytes make one full chunk
    // and one of a single byte; index 2 lies past the end and gives 0 rather than a wrapped-around
    // length.
    EXPECT_EQ(fw::chunk_length(1, 0), 1u);
    EXPECT_EQ(fw::chunk_length(300, 0), 300u);
    EXPECT_EQ(fw::chunk_length(301, 0), 300u);
    EXPECT_EQ(fw::chunk_length(301, 1), 1u);
    EXPECT_EQ(fw::chunk_length(19660500, 65534), 300u);
    EXPECT_EQ(fw::chunk_length(301, 2), 0u);
}

TEST(FirmwarePayloads, AnnouncementIsCountThenSizeLittleEndian) {
    // The count takes two bytes and the size four. 300 is 0x012C and appears as 2C 01 00 00; the
    // largest image, 19660500, is 0x012BFED4 and appears as D4 FE 2B 01.
    EXPECT_EQ(bytes_of(fw::announcement_payload(1, 1)), (Bytes{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(bytes_of(fw::announcement_payload(1, 300)), (Bytes{1, 0, 0x2C, 0x01, 0, 0}));
    EXPECT_EQ(bytes_of(fw::announcement_payload(2, 301)), (Bytes{2, 0, 0x2D, 0x01, 0, 0}));
    EXPECT_EQ(bytes_of(fw::announcement_payload(65535, 19660500)),
              (Bytes{0xFF, 0xFF, 0xD4, 0xFE, 0x2B, 0x01}));
}

TEST(FirmwarePayloads, ChunkIsIndexThenData) {
    const uint8_t one = 0xAB;
    const fw::ChunkPayload first = fw::chunk_payload(0, &one, 1);
    EXPECT_EQ(bytes_of(first.bytes, first.length), (Bytes{0, 0, 0xAB}));

    const uint8_t data[] = {1, 2, 3};
    // The index 0x0201 has two different bytes, so the expected 01 02 proves the low byte comes
    // first. The reported length counts the two index bytes as well as the data.
    const fw::ChunkPayload later = fw::chunk_payload(0x0201, data, 3);
    EXPECT_EQ(bytes_of(later.bytes, later.length), (Bytes{0x01, 0x02, 1, 2, 3}));

    // 400 bytes are more than a chunk can hold. Only 300 are taken, which gives 2 + 300 = 302, and
    // byte 301 is then the last data byte.
    std::array<uint8_t, 400> big{};
    big.fill(0x5A);
    const fw::ChunkPayload full = fw::chunk_payload(7, big.data(), big.size());
    ASSERT_EQ(full.length, 302u);
    EXPECT_EQ(full.bytes[301], 0x5A);
}

TEST(FirmwareStatus, DecodesSixBytesAndIgnoresTheRest) {
    // The low three flag bits are enabled, done and error, from bit 0 up. 34 12 is the
    // little-endian packet count 0x1234, followed by the erase, write and verify percentages. The
    // seventh byte is surplus and is accepted.
    const uint8_t reply[] = {0xFF, 0x34, 0x12, 10, 20, 30, 0xEE};
    const auto status = fw::decode_update_status(reply, sizeof reply);
    // A fatal check, because the lines after it dereference the optional.
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->enabled);
    EXPECT_TRUE(status->done);
    EXPECT_TRUE(status->error);
    EXPECT_EQ(status->packets_received, 0x1234);
    EXPECT_EQ(status->erase_percent, 10);
    EXPECT_EQ(status->write_percent, 20);
    EXPECT_EQ(status->verify_percent, 30);

    // 0xF8 sets just the five upper bits, none of which may be taken for one of the three known
    // flags.
    const uint8_t other_bits[] = {0xF8, 0, 0, 0, 0, 0};
    const auto none = fw::decode_update_status(other_bits, sizeof other_bits);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->enabled || none->done || none->error);

    // Five bytes cannot hold the record, so the result is empty instead of partly filled. A null
    // pointer with length 0 takes the same way out.
    EXPECT_FALSE(fw::decode_update_status(reply, 5).has_value());
    EXPECT_FALSE(fw::decode_update_status(nullptr, 0).has_value());
}

TEST(FirmwareStatus, AcknowledgementNeedsTheNextCount) {
    const uint8_t two[] = {0x01, 2, 0, 0, 0, 0};
    const auto status = fw::decode_update_status(two, sizeof two);
    // The second argument is the index of the chunk just sent, and the camera reports how many it
    // has received, so chunk 1 is acknowledged by a count of 2. The match is exact: the same count
    // does not acknowledge chunk 0, and a missing status acknowledges nothing.
    EXPECT_TRUE(fw::acknowledges(status, 1));
    EXPECT_FALSE(fw::acknowledges(status, 2));
    EXPECT_FALSE(fw::acknowledges(status, 0));
    EXPECT_FALSE(fw::acknowledges(std::nullopt, 1));

    const uint8_t last[] = {0x01, 0xFF, 0xFF, 0, 0, 0};
    // 65534 is the last index of the largest image. Its count, 65535, still fits in 16 bits, so
    // the comparison must not wrap.
    EXPECT_TRUE(fw::acknowledges(fw::decode_update_status(last, sizeof last), 65534));
}

TEST(FirmwareStatus, ErrorBitWinsOverDone) {
    struct Case {
        uint8_t flags;
        fw::FinalVerdict verdict;
    };
    // Bit 2 decides first and bit 1 second: 0x06 has both and counts as failed. The enabled bit
    // changes nothing, as 0x00 and 0x01 both keep polling.
    const Case cases[] = {
        {0x00, fw::FinalVerdict::keep_polling}, {0x01, fw::FinalVerdict::keep_polling},
        {0x02, fw::FinalVerdict::done},         {0x03, fw::FinalVerdict::done},
        {0x04, fw::FinalVerdict::failed},       {0x06, fw::FinalVerdict::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        const uint8_t reply[] = {c.flags, 0, 0, 0, 0, 0};
        EXPECT_EQ(fw::final_verdict(*fw::decode_update_status(reply, sizeof reply)), c.verdict);
    }
}

TEST(FirmwareVerboseMode, OnForAnySetValueButEmptyAndZero) {
    EXPECT_FALSE(fw::verbose_mode_on(nullptr));
    EXPECT_FALSE(fw::verbose_mode_on(""));
    EXPECT_FALSE(fw::verbose_mode_on("0"));
    // The text is compared, not parsed as a number or a word. "00" and " 0" differ from "0" and
    // therefore switch the mode on, and so does "no".
    for (const char* on : {"1", "00", "no", " 0", "0 "}) {
        EXPECT_TRUE(fw::verbose_mode_on(on)) << '"' << on << '"';
    }
}

TEST(FirmwareProgressText, LinesAsTheConsoleShowsThem) {
    // The leading carriage return lets each progress line overwrite the previous one on a console.
    // The percentage is rounded to one decimal, so 2 of 3 shows as 66.7.
    EXPECT_STREQ(fw::sending_chunks_line(1, 3).c_str(), "\r[FW-UPD] Sending chunks: 1/3 (33.3%)");
    EXPECT_STREQ(fw::sending_chunks_line(2, 3).c_str(), "\r[FW-UPD] Sending chunks: 2/3 (66.7%)");
    EXPECT_STREQ(fw::sending_chunks_line(65535, 65535).c_str(),
                 "\r[FW-UPD] Sending chunks: 65535/65535 (100.0%)");
    EXPECT_STREQ(fw::sending_packet_line(65534, 300).c_str(),
                 "\n[FW-UPD] sending pkt=65534 len=300\n");

    // The percentages are padded to three places, which keeps the line the same width while they
    // grow. The packet count is not padded.
    const uint8_t reply[] = {0x01, 0x07, 0x00, 100, 5, 0};
    EXPECT_STREQ(fw::status_line(*fw::decode_update_status(reply, sizeof reply)).c_str(),
                 "\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=7, erase=100% write=  5% "
                 "verify=  0%   ");
    // Every field at its largest value. A percentage of 255 is printed as received, not limited to
    // 100, and the text must still come out whole.
    const uint8_t widest[] = {0x07, 0xFF, 0xFF, 255, 255, 255};
    EXPECT_STREQ(fw::status_line(*fw::decode_update_status(widest, sizeof widest)).c_str(),
                 "\r[FW-UPDATE] enabled=1 done=1 error=1, pkts=65535, erase=255% write=255% "
                 "verify=255%   ");
}

}  // namespace
