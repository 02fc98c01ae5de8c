// The Alpaca server's decisions from literal requests and bytes: device paths, numbers as the
// standard's parameters carry them, the transaction ids, the JSON envelope, the ImageBytes
// header written out byte by byte, Accept, discovery and its rate limit; and the turn of a
// frame into the standard's order against a plain loop, on odd sizes and pieces.
#include "alpaca_protocol.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "transpose.hpp"

using namespace lunvex::alpaca;

// A device number is plain decimal, with no sign and no leading zero, and must fit 32 bits:
// 4294967295 is taken, while 4294967296 is refused rather than wrapping to 0. Exactly one
// non-empty member must follow it.
TEST(DevicePaths, ReadOnlyLowerCaseNumberedPaths) {
    const auto path = parse_device_path("/api/v1/camera/12/startexposure");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->device_type, "camera");
    EXPECT_EQ(path->device_number, 12u);
    EXPECT_EQ(path->member, "startexposure");
    EXPECT_EQ(parse_device_path("/api/v1/camera/4294967295/name")->device_number, 4294967295u);
    for (const char* bad :
         {"/api/v1/Camera/0/name", "/api/v1/camera/0/Name", "/api/v1/camera/00/x",
          "/api/v1/camera/-1/x", "/api/v1/camera/+1/x", "/api/v1/camera/4294967296/x",
          "/api/v1/camera/0/", "/api/v1/camera/0", "/api/v1/camera//x", "/api/v2/camera/0/x",
          "/api/v1/camera/0/a/b", "/api/v1/camera/1x/a"})
        EXPECT_FALSE(parse_device_path(bad)) << bad;
}

TEST(Numbers, ReadAsTheStandardSendsThem) {
    EXPECT_EQ(parse_uint32("4294967295"), 4294967295u);
    EXPECT_FALSE(parse_uint32("4294967296"));
    EXPECT_FALSE(parse_uint32("-1"));
    EXPECT_FALSE(parse_uint32("1.0"));
    EXPECT_EQ(parse_int32("-20"), -20);
    EXPECT_EQ(parse_int32("+7"), 7);
    EXPECT_FALSE(parse_int32("1.5"));
    EXPECT_FALSE(parse_int32(""));
    EXPECT_EQ(parse_double("1.5"), 1.5);
    EXPECT_EQ(parse_double("-2e-3"), -0.002);
    // The whole text has to be the number: "1.5s" is refused, not read as 1.5, and a comma is no
    // decimal point.
    for (const char* bad : {"nan", "inf", "1,5", "0x10", "", "1.5s"})
        EXPECT_FALSE(parse_double(bad)) << bad;
    EXPECT_EQ(parse_bool("TRUE"), true);
    EXPECT_EQ(parse_bool("False"), false);
    EXPECT_FALSE(parse_bool("1"));
    EXPECT_FALSE(parse_bool("yes"));
}

// An absent id reads as 0 and is no error, so the problem text alone tells a missing id from an
// unreadable one.
TEST(Transactions, AreReadInAnyCaseAndRefusedWhenUnreadable) {
    std::string problem;
    const Transaction t =
        read_transaction({{"clientid", "5"}, {"CLIENTTRANSACTIONID", "77"}}, problem);
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(t.client_id, 5u);
    EXPECT_EQ(t.client_transaction_id, 77u);
    EXPECT_EQ(read_transaction({}, problem).client_transaction_id, 0u);
    read_transaction({{"ClientTransactionID", "x"}}, problem);
    EXPECT_FALSE(problem.empty());
    // Cleared so that the text left by the unreadable id cannot satisfy the next check.
    problem.clear();
    // Two spellings of one name are the same parameter given twice, which is refused instead of
    // picking one.
    read_transaction({{"ClientID", "1"}, {"clientid", "2"}}, problem);
    EXPECT_FALSE(problem.empty());
}

// The comparison is of whole texts, so the order of the keys counts too. "Value" is left out both
// after an error and after a success that has nothing to return, as Outcome::done() shows.
TEST(Answers, CarryTheEnvelopeAndAValueOnlyOnSuccess) {
    EXPECT_EQ(answer_json(Outcome::of(9576), {3, 12}, 40),
              R"({"ClientTransactionID":12,"ErrorMessage":"","ErrorNumber":0,)"
              R"("ServerTransactionID":40,"Value":9576})");
    EXPECT_EQ(answer_json(Outcome::fail(kInvalidValue, "too cold"), {0, 0}, 41),
              R"({"ClientTransactionID":0,"ErrorMessage":"too cold","ErrorNumber":1025,)"
              R"("ServerTransactionID":41})");
    EXPECT_EQ(answer_json(Outcome::done(), {0, 1}, 2),
              R"({"ClientTransactionID":1,"ErrorMessage":"","ErrorNumber":0,)"
              R"("ServerTransactionID":2})");
}

TEST(ImageBytes, HeaderIsFortyFourLittleEndianBytes) {
    ImageBytesHeader header;
    // Four different bytes make the byte order visible: they come out as 4, 3, 2, 1.
    header.client_transaction_id = 0x01020304;
    header.server_transaction_id = 7;
    header.dimension1 = 9576;
    header.dimension2 = 6380;
    // Each row of four bytes is one field, low byte first: 9576 is 0x2568 and gives 0x68, 0x25;
    // 6380 is 0x18EC and gives 0xEC, 0x18.
    const std::array<uint8_t, 44> expected{1, 0,  0,    0,    0, 0, 0,    0,    4, 3, 2, 1, 7, 0, 0,
                                           0, 44, 0,    0,    0, 2, 0,    0,    0, 8, 0, 0, 0, 2, 0,
                                           0, 0,  0x68, 0x25, 0, 0, 0xEC, 0x18, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(image_bytes_header(header), expected);
    header.error = kInvalidOperation;
    const auto failed = image_bytes_header(header);
    EXPECT_EQ(failed[4], 0x0B);
    EXPECT_EQ(failed[5], 0x04);
    // The header object still holds both dimensions here, so image_bytes_header() itself must
    // blank them.
    for (size_t i = 20; i < 44; ++i) EXPECT_EQ(failed[i], 0) << i;  // no array after an error
}

// Media types compare without regard to case and as whole names, so a longer name with the same
// start does not match. A weight of q=0 is HTTP's way of refusing a type.
TEST(ImageBytes, AcceptIsReadAmongOtherTypes) {
    EXPECT_TRUE(accepts_image_bytes("application/imagebytes"));
    EXPECT_TRUE(accepts_image_bytes("application/json, Application/ImageBytes;q=0.9"));
    EXPECT_FALSE(accepts_image_bytes("application/imagebytes;q=0"));
    EXPECT_FALSE(accepts_image_bytes("application/json"));
    EXPECT_FALSE(accepts_image_bytes("application/imagebytesx"));
    EXPECT_FALSE(accepts_image_bytes(""));
}

TEST(Discovery, AnswersOnlyTheDatagramAndAtABoundedRate) {
    EXPECT_TRUE(is_discovery_request("alpacadiscovery1"));
    for (const char* other : {"alpacadiscovery2", "alpacadiscovery1\n", "ALPACADISCOVERY1", ""})
        EXPECT_FALSE(is_discovery_request(other)) << other;
    EXPECT_EQ(discovery_answer(11111), R"({"AlpacaPort":11111})");
    // Ten answers a second with a burst of three: one more is earned every 100 ms.
    RateLimit limit(10, 3);
    // Time is passed in, so the test never sleeps.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    int allowed = 0;
    for (int i = 0; i < 100; ++i) allowed += limit.allow(t0) ? 1 : 0;
    EXPECT_EQ(allowed, 3);
    // Half an answer has been earned after 50 ms. The refusal must not use it up, or the call at
    // 100 ms would fail.
    EXPECT_FALSE(limit.allow(t0 + std::chrono::milliseconds(50)));
    EXPECT_TRUE(limit.allow(t0 + std::chrono::milliseconds(100)));
}

// The output holds column after column: the pixel at x, y of the subframe lands at x * height + y.
TEST(Transpose, GivesColumnsTopToBottomForAnySizeAndPiece) {
    struct Case {
        size_t stride, width, height, x0, y0, piece;
    };
    // The cases cover a piece wider than the image, a subframe inside a wider frame, one touching
    // the right edge (83 + 17 = 100) whose last piece has two columns instead of three, a square,
    // and a single pixel at the end of a row.
    for (const Case& c :
         {Case{37, 37, 29, 0, 0, 512}, Case{64, 40, 33, 5, 3, 8}, Case{100, 17, 9, 83, 91, 3},
          Case{16, 16, 16, 0, 0, 16}, Case{9, 1, 1, 8, 0, 1}}) {
        const size_t rows = c.y0 + c.height;
        std::vector<uint16_t> frame(c.stride * rows);
        // The multiplier is odd, so the low 16 bits differ for any 65536 consecutive indices. No
        // frame here is that large, so a misplaced pixel cannot match by chance.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 2654435761u);
        const Subframe sub{frame.data() + c.y0 * c.stride + c.x0, c.stride, c.width, c.height};
        std::vector<uint16_t> out(c.width * c.height, 0xDEAD);
        // Columns before x fill x * height elements, which is where this piece starts. In the
        // third case the last piece is columns 15 and 16, written from 15 * 9 = 135.
        for (size_t x = 0; x < c.width; x += c.piece)
            transpose_columns(sub, x, std::min(x + c.piece, c.width), out.data() + x * c.height);
        for (size_t x = 0; x < c.width; ++x)
            for (size_t y = 0; y < c.height; ++y)
                ASSERT_EQ(out[x * c.height + y], frame[(c.y0 + y) * c.stride + c.x0 + x])
                    << "x " << x << " y " << y << " width " << c.width;
    }
}
