/*
 * Pins the command table against numbers written out by hand: group, command, request size limits,
 * kind of reply and smallest reply payload. Each row of kCases pairs a table entry with its
 * expected values, and the three tests walk the same rows to compare them, to look for clashes and
 * to check the size limits. The kind of reply is not read from a field but follows from the
 * entry's C++ type, through the constructor that accepts it. The rows are constant, so the tests
 * can run in any order.
 */
#include "protocol/commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "protocol/command_frame.hpp"

namespace proto = lunvex::protocol;
namespace commands = lunvex::protocol::commands;

namespace {

enum class Reply { Status, Payload, None };

// An entry of any kind, with the kind its type gives it.
struct Entry {
    // The constructors are implicit so that a row of kCases can name the entry directly. Overload
    // resolution picks the kind, so declaring a command with another type changes reply here and
    // fails the comparison with the row.
    Entry(const proto::StatusCommand& e) : entry(e), reply(Reply::Status) {}
    Entry(const proto::QueryCommand& e)
        : entry(e), reply(Reply::Payload), reply_minimum(e.reply_minimum) {}
    Entry(const proto::UnansweredCommand& e) : entry(e), reply(Reply::None) {}

    // A reference and not a copy: OnlyTheChunkVaries... recognises an entry by its address.
    const proto::CommandEntry& entry;
    Reply reply;
    size_t reply_minimum = 0;
};

struct Case {
    Entry entry;
    unsigned group;
    unsigned command;
    unsigned request_minimum;
    unsigned request_maximum;
    Reply reply;
    size_t reply_minimum;
};

// Status and unanswered commands carry a reply minimum of 0. Equal request limits mean a fixed
// payload size; 3 to 302 is the one range.
const Case kCases[] = {
    {commands::kReadFpgaVersion, 0, 0, 0, 0, Reply::Payload, 15},
    {commands::kReadFirmwareVersion, 0, 1, 0, 0, Reply::Payload, 15},
    {commands::kSetCameraAddress, 2, 0, 4, 4, Reply::Status, 0},
    {commands::kSetExpectedHostAddress, 2, 1, 4, 4, Reply::Status, 0},
    {commands::kAnnounceFirmware, 3, 0, 6, 6, Reply::Status, 0},
    {commands::kPrepareFirmwareUpdate, 3, 1, 0, 0, Reply::Status, 0},
    {commands::kReadUpdateStatus, 3, 2, 0, 0, Reply::Payload, 6},
    {commands::kSendFirmwareChunk, 3, 3, 3, 302, Reply::Status, 0},
    {commands::kReboot, 3, 4, 0, 0, Reply::None, 0},
    {commands::kStartExposure, 4, 0, 0, 0, Reply::Status, 0},
    {commands::kStopExposure, 4, 1, 0, 0, Reply::Status, 0},
    {commands::kWriteExposureConfig, 4, 2, 12, 12, Reply::Status, 0},
    {commands::kReadExposureConfig, 4, 3, 0, 0, Reply::Payload, 13},
    {commands::kArmTrigger, 4, 5, 0, 0, Reply::Status, 0},
    {commands::kReadTempPower, 6, 0, 0, 0, Reply::Payload, 8},
    {commands::kEnableCooling, 6, 1, 4, 4, Reply::Status, 0},
    {commands::kDisableCooling, 6, 2, 2, 2, Reply::Status, 0},
    {commands::kReadAlarms, 7, 0, 0, 0, Reply::Payload, 4},
    {commands::kWriteEeprom, 8, 0, 91, 91, Reply::Status, 0},
    {commands::kReadProperties, 8, 1, 0, 0, Reply::Payload, 68},
    {commands::kSetClock, 9, 0, 8, 8, Reply::Status, 0},
    {commands::kTimedStart, 9, 1, 8, 8, Reply::Status, 0},
};

TEST(CommandTable, EveryEntryAsTheCameraKnowsIt) {
    for (const Case& c : kCases) {
        const proto::CommandEntry& e = c.entry.entry;
        SCOPED_TRACE(testing::Message() << "(" << c.group << ", " << c.command << ")");
        EXPECT_EQ(e.group, c.group);
        EXPECT_EQ(e.command, c.command);
        EXPECT_EQ(e.request.minimum, c.request_minimum);
        EXPECT_EQ(e.request.maximum, c.request_maximum);
        EXPECT_EQ(c.entry.reply, c.reply);
        EXPECT_EQ(c.entry.reply_minimum, c.reply_minimum);
    }
}

// The second of the pair returned by a set's insertion is false for a duplicate, so the failing
// row is reported itself. Keys are collected apart from the pairs because command_key could map
// two distinct pairs to one value.
TEST(CommandTable, PairsAreDistinctAndEveryRequestFitsTheDatagram) {
    std::set<std::pair<unsigned, unsigned>> pairs;
    std::set<uint32_t> keys;
    for (const Case& c : kCases) {
        const proto::CommandEntry& e = c.entry.entry;
        EXPECT_TRUE(pairs.emplace(e.group, e.command).second) << e.group << "/" << int{e.command};
        EXPECT_TRUE(keys.insert(proto::command_key(e)).second) << e.group << "/" << int{e.command};
        EXPECT_LE(e.request.minimum, e.request.maximum);
        EXPECT_LE(e.request.maximum, proto::kMaxRequestPayload);
        // A minimum above this room could not be met by any reply, since the length limit includes
        // the header.
        EXPECT_LE(c.entry.reply_minimum, proto::kMaxReplyLength - proto::kReplyHeaderSize);
    }
    // Adding a command takes a new row in kCases and a higher count here.
    EXPECT_EQ(pairs.size(), 22u);
}

TEST(CommandTable, OnlyTheChunkVariesAndItsBoundsAreInclusive) {
    for (const Case& c : kCases) {
        const proto::PayloadSize size = c.entry.entry.request;
        // The right side is true for a single row, so this demands both that the chunk varies and
        // that the others do not.
        EXPECT_EQ(size.varies(), &c.entry.entry == &commands::kSendFirmwareChunk)
            << c.group << "/" << c.command;
    }
    // One value on either side of each limit: 2 and 303 are refused, 3 and 302 admitted.
    const proto::PayloadSize chunk = commands::kSendFirmwareChunk.request;
    EXPECT_FALSE(chunk.admits(2));
    EXPECT_TRUE(chunk.admits(3));
    EXPECT_TRUE(chunk.admits(302));
    EXPECT_FALSE(chunk.admits(303));
    EXPECT_TRUE(proto::kNoPayload.admits(0));
    EXPECT_FALSE(proto::kNoPayload.admits(1));
}

}  // namespace
