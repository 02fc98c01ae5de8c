// Known answers for the command channel's datagrams: requests framed byte for byte, and the
// verdict on replies of every shape.
#include "protocol/command_frame.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "LunvexClient.h"
#include "case_names.hpp"
#include "protocol/crc32.hpp"

namespace lunvex::protocol {
namespace {

// The digits are an array and not a string literal, because a literal's ending zero would be
// counted by sizeof and change the result. 0xCBF43926 is the published check value of the common
// CRC-32 for these nine bytes.
TEST(Crc32, StandardCheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32(digits, sizeof digits), 0xCBF43926u);
}

// The length field counts the seven header bytes and the payload but not the check value, so an
// empty request says 7 while its check value sits at offsets 7 to 10. From offset 11 up to
// kRequestSize the datagram must be zero.
TEST(BuildRequest, WithoutPayloadHasLengthSevenCheckValueAndZeroFill) {
    const Request request = build_request(0, 0, 0, nullptr, 0);
    const std::vector<uint8_t> head(request.begin(), request.begin() + 11);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x02, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                          0xEF, 0xFE, 0xF6, 0x17}));
    for (size_t i = 11; i < kRequestSize; ++i) ASSERT_EQ(request[i], 0) << "offset " << i;
}

// The header order is marker, length, sequence, group, command, with the length and the group two
// bytes wide and low byte first. Group 8 therefore reads 08 00.
TEST(BuildRequest, GroupLowByteFirstAndPayloadBeforeCheckValue) {
    const Request plain = build_request(5, 8, 1, nullptr, 0);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 11),
              (std::vector<uint8_t>{0x02, 0x07, 0x00, 0x05, 0x08, 0x00, 0x01,  //
                                    0xF3, 0x6F, 0x3C, 0x59}));

    const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With 8 payload bytes the length is 7 + 8 = 15 (0x0F), the payload takes offsets 7 to 14 and
    // the check value 15 to 18. Offset 19 is the first byte of the zero fill.
    const Request request = build_request(0x2A, 9, 0, payload, sizeof payload);
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 19),
              (std::vector<uint8_t>{0x02, 0x0F, 0x00, 0x2A, 0x09, 0x00, 0x00,  //
                                    1, 2, 3, 4, 5, 6, 7, 8,                    //
                                    0x30, 0x5C, 0x62, 0xFA}));
    EXPECT_EQ(request[19], 0);
}

// The parser is handed the whole fixed-size datagram, so it has to take the payload's end from the
// length field: 11 - 7 = 4 bytes, with the zero fill left out.
TEST(ParseRequest, ReadsWhatBuildWrites) {
    const uint8_t payload[] = {0xFB, 0xFF, 0x03, 0x00};
    const Request request = build_request(200, 6, 1, payload, sizeof payload);
    const ParsedRequest parsed = parse_request(request.data(), request.size());
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.crc_ok);
    EXPECT_EQ(parsed.sequence, 200);
    EXPECT_EQ(parsed.group, 6);
    EXPECT_EQ(parsed.command, 1);
    ASSERT_EQ(parsed.payload_length, 4u);
    EXPECT_EQ(parsed.payload[0], 0xFB);
}

// A reply with header fields given explicitly; `extra` bytes follow the payload.
std::vector<uint8_t> reply_bytes(uint8_t marker, uint16_t length, uint8_t sequence, uint16_t group,
                                 uint8_t command, uint8_t s1, uint8_t s2, size_t total) {
    // The 0xAB filler stands in for both payload and check value. No case computes a real check
    // value, so an accepted reply shows that the verdict does not depend on it.
    std::vector<uint8_t> bytes(total, 0xAB);
    const uint8_t head[] = {marker,
                            static_cast<uint8_t>(length),
                            static_cast<uint8_t>(length >> 8),
                            sequence,
                            static_cast<uint8_t>(group),
                            static_cast<uint8_t>(group >> 8),
                            command,
                            s1,
                            s2};
    // A total below nine cuts the header short, which is how the cases for truncated replies are
    // made.
    for (size_t i = 0; i < sizeof head && i < total; ++i) bytes[i] = head[i];
    return bytes;
}

// What the verdict should be for one datagram. payload_length is compared only when status is 0,
// so the refused cases leave it at 0.
struct ReplyCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t status;
    size_t payload_length;
};

using lunvex::test::PrintTo;  // prints the case by its name

class ValidateReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ValidateReply, Verdict) {
    const ReplyCase& c = GetParam();
    // The request being answered: sequence 7, group 0x0104, command 3.
    const ReplyVerdict verdict = validate_reply(c.bytes.data(), c.bytes.size(), 7, 0x0104, 3);
    EXPECT_EQ(verdict.status, c.status);
    // Offset and length are checked for accepted replies only; the payload starts behind the nine
    // header bytes.
    if (c.status == 0) {
        EXPECT_EQ(verdict.payload_offset, 9u);
        EXPECT_EQ(verdict.payload_length, c.payload_length);
    }
}

// A reply's length counts nine header bytes plus payload, so 12 means 3 payload bytes, and 4092,
// the largest accepted, means 4083. The sequence at offset 3 is judged first: a different one, or
// a reply of three bytes that cannot hold it, gives LUNVEX_EINVAL whatever else is wrong. Faults
// in marker, length, group or command give LUNVEX_EBADMSG, and a nonzero status byte in an
// otherwise good reply gives LUNVEX_EIO.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateReply,
    ::testing::Values(
        ReplyCase{"EmptyPayload", reply_bytes(2, 9, 7, 0x0104, 3, 0, 0, 13), 0, 0},
        ReplyCase{"ExactlyLWithoutCheckValue", reply_bytes(2, 12, 7, 0x0104, 3, 0, 0, 12), 0, 3},
        ReplyCase{"LargestLength", reply_bytes(2, 4092, 7, 0x0104, 3, 0, 0, 4096), 0, 4083},
        ReplyCase{"WrongCheckValueAccepted", reply_bytes(2, 9, 7, 0x0104, 3, 0, 0, 13), 0, 0},
        ReplyCase{"LengthEight", reply_bytes(2, 8, 7, 0x0104, 3, 0, 0, 13), LUNVEX_EBADMSG, 0},
        ReplyCase{"Length4093", reply_bytes(2, 4093, 7, 0x0104, 3, 0, 0, 4096), LUNVEX_EBADMSG, 0},
        ReplyCase{"LongerThanReceived", reply_bytes(2, 20, 7, 0x0104, 3, 0, 0, 19), LUNVEX_EBADMSG,
                  0},
        ReplyCase{"ShorterThanHeader", reply_bytes(2, 9, 7, 0x0104, 3, 0, 0, 8), LUNVEX_EBADMSG, 0},
        ReplyCase{"TooShortForSequence", reply_bytes(2, 9, 7, 0x0104, 3, 0, 0, 3), LUNVEX_EINVAL,
                  0},
        ReplyCase{"WrongSequenceWinsOverEverything", reply_bytes(9, 3, 8, 0, 0, 1, 1, 13),
                  LUNVEX_EINVAL, 0},
        ReplyCase{"WrongMarker", reply_bytes(3, 9, 7, 0x0104, 3, 0, 0, 13), LUNVEX_EBADMSG, 0},
        ReplyCase{"GroupHighByteDiffers", reply_bytes(2, 9, 7, 0x0004, 3, 0, 0, 13), LUNVEX_EBADMSG,
                  0},
        ReplyCase{"OtherCommand", reply_bytes(2, 9, 7, 0x0104, 4, 0, 0, 13), LUNVEX_EBADMSG, 0},
        ReplyCase{"SecondStatusByte", reply_bytes(2, 9, 7, 0x0104, 3, 0, 1, 13), LUNVEX_EIO, 0},
        ReplyCase{"FirstStatusByte", reply_bytes(2, 9, 7, 0x0104, 3, 5, 0, 13), LUNVEX_EIO, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& param_info) {
        // GoogleTest builds the test's name from this, so each case name must be unique and made
        // of letters, digits or underscores.
        return std::string(param_info.param.name);
    });

// Two payload bytes make the length 9 + 2 = 11, and the four bytes of the check value bring the
// reply to 15. The check value covers the first 11 bytes and is stored low byte first.
TEST(BuildReply, LayoutAndTrailingCheckValue) {
    const uint8_t payload[] = {0xAA, 0xBB};
    const std::vector<uint8_t> reply = build_reply(4, 0x0203, 9, 0, 1, payload, sizeof payload);
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 11),
              (std::vector<uint8_t>{2, 11, 0, 4, 0x03, 0x02, 9, 0, 1, 0xAA, 0xBB}));
    const uint32_t check = crc32(reply.data(), 11);
    EXPECT_EQ(reply[11], static_cast<uint8_t>(check));
    EXPECT_EQ(reply[14], static_cast<uint8_t>(check >> 24));
}

}  // namespace
}  // namespace lunvex::protocol
