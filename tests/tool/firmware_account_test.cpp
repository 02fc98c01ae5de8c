// The firmware upgrade's progress lines, as the library prints them, read into an account of
// the upgrade, and the cause of a failure told from it.
#include "firmware_account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LunvexClient.h"

namespace lunvex::tool {
namespace {

using Kind = LibraryLine::Kind;
using ::testing::MatchesRegex;

// The pieces between carriage returns and line feeds, each with the separator before it.
const std::string kChunk1 = "\r[FW-UPD] Sending chunks: 1/11 (9.1%)";
const std::string kChunk2 = "\r[FW-UPD] Sending chunks: 2/11 (18.2%)";
const std::string kChunk11 = "\r[FW-UPD] Sending chunks: 11/11 (100.0%)";
const std::string kAttempt = "\n[FW-UPD] sending pkt=1 len=300";
const std::string kAllSent = "\n[FW-UPD] All chunks sent. Polling update status every 5s...";
// Percentages are padded with blanks to three places, so the reader must accept blanks after the
// equals sign.
const std::string kErasing =
    "\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=11, erase= 40% write=  0% verify=  0%   ";
// With every percentage at 0, the error belongs to the first stage, erasing.
const std::string kEraseError =
    "\r[FW-UPDATE] enabled=1 done=0 error=1, pkts=11, erase=  0% write=  0% verify=  0%   ";
// Erase and write are complete and verify is not, which places the error in verifying, although
// done is set as well.
const std::string kVerifyError =
    "\r[FW-UPDATE] enabled=1 done=1 error=1, pkts=11, erase=100% write=100% verify= 60%   ";
const std::string kWriting =
    "\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=11, erase=100% write= 50% verify=  0%   ";

// The known prefix alone is not enough: a line with "[FW-UPD]" and unfamiliar words is classed as
// other, and a separator with nothing after it as blank.
TEST(FirmwareAccount, EachLineOfTheLibraryIsKnownAndOtherTextIsNot) {
    const struct {
        std::string text;
        Kind kind;
    } cases[] = {
        {kChunk2, Kind::sending_chunk},
        {kAttempt, Kind::attempt},
        {kAllSent, Kind::all_sent},
        {kErasing, Kind::status},
        {"\n[FW-UPD] done=1, rebooting...", Kind::done},
        {"\n", Kind::blank},
        {"\r", Kind::blank},
        {"\nlibxml2: oops", Kind::other},
        {"\n[FW-UPD] something new", Kind::other},
        // A status line cut short is no status: its numbers may be incomplete.
        {"\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=11, erase= 40%", Kind::other},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_line(c.text).kind, c.kind) << c.text;
    const LibraryLine chunk = classify_line(kChunk2);
    EXPECT_EQ(chunk.chunk, 2u);
    EXPECT_EQ(chunk.chunk_count, 11u);
    // The fields are checked on the line where done and error are both set, so neither flag may
    // hide the other.
    const LibraryLine status = classify_line(kVerifyError);
    EXPECT_EQ(status.status.done, 1);
    EXPECT_EQ(status.status.error, 1);
    EXPECT_EQ(status.status.chunks, 11u);
    EXPECT_EQ(status.status.verify, 60u);
}

// The cause comes from the lines and the final status together. Chunk 2 followed by three attempts
// was sent but not acknowledged; chunk 2 with no attempt after it was never sent, so the image
// file is at fault, and the status tells its early end (LUNVEX_EIO) from a read error (-21). The
// 42 minutes are 500 polls at 5 s each, 2500 s in all.
TEST(FirmwareAccount, TheCauseOfAFailureIsToldFromTheLines) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
        int32_t status;
        const char* reason;  // a regular expression; "" when the lines tell nothing more
    } cases[] = {
        {"no acknowledgement",
         {kChunk1, kChunk2, kAttempt, kAttempt, kAttempt},
         LUNVEX_EIO,
         "the camera did not acknowledge chunk 2 of 11 after 3 attempts"},
        {"the file ended",
         {kChunk1, kAttempt, kChunk2},
         LUNVEX_EIO,
         "the image file ended before chunk 2 of 11 \\(it became shorter meanwhile\\)"},
        {"a read error",
         {kChunk1, kAttempt, kChunk2},
         -21,
         "the image file could not be read at chunk 2 of 11"},
        {"the announcement refused",
         {},
         LUNVEX_ETIMEDOUT,
         "the camera did not take the announcement of the image \\(7 chunks\\)"},
        {"an error while erasing",
         {kChunk11, kAttempt, kAllSent, kEraseError},
         LUNVEX_EIO,
         "the camera reported an error while erasing its firmware store \\(erase 0%, write 0%, "
         "verify 0%\\)"},
        {"an error with done",
         {kAllSent, kErasing, kVerifyError},
         LUNVEX_EIO,
         "the camera reported an error while verifying the image \\(erase 100%, write 100%, "
         "verify 60%\\), together with done"},
        {"no end in sight",
         {kAllSent, kErasing, kWriting},
         LUNVEX_ETIMEDOUT,
         "the camera reported neither done nor an error in 500 status polls \\(about 42 "
         "minutes\\); last seen: erase 100%, write 50%, verify 0%"},
        {"a status without error after all chunks", {kAllSent, kWriting}, LUNVEX_EIO, ""},
    };
    for (const auto& c : cases) {
        // A new account for each case, since it gathers state from every line it takes.
        UpgradeAccount account;
        for (const std::string& line : c.lines) account.take(classify_line(line));
        // The 7 is the caller's own chunk count and differs from the 11 in the lines. It shows up
        // only in the refused announcement, where no line has given a count.
        const std::string reason = upgrade_failure(account, c.status, 7);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(reason, "") << c.what;
        } else {
            // MatchesRegex requires the whole text to match, not a part of it, and the parentheses
            // in the patterns are escaped to be taken literally.
            EXPECT_THAT(reason, MatchesRegex(c.reason)) << c.what;
        }
    }
}

// One account is fed in the order of a transfer, so each check depends on the lines before it.
// Here take() returns true for the chunk, status and done lines, and false for an attempt, which
// is counted all the same.
TEST(FirmwareAccount, TheAccountFollowsTheTransferAndTheEnd) {
    UpgradeAccount account;
    EXPECT_TRUE(account.take(classify_line(kChunk2)));
    EXPECT_FALSE(account.take(classify_line(kAttempt)));
    EXPECT_EQ(account.attempts(), 1u);
    EXPECT_TRUE(account.take(classify_line(kChunk11)));
    EXPECT_EQ(account.attempts(), 0u);  // counted again for each chunk
    EXPECT_EQ(account.chunk(), 11u);
    EXPECT_FALSE(account.all_sent());
    // No kAllSent line was fed: a status line by itself is enough to show that the sending is
    // over.
    EXPECT_TRUE(account.take(classify_line(kErasing)));
    EXPECT_TRUE(account.all_sent());
    ASSERT_TRUE(account.last_status().has_value());
    EXPECT_EQ(account.last_status()->erase, 40u);
    EXPECT_FALSE(account.done());
    // The last status still said done=0, so it is this line that marks the end.
    EXPECT_TRUE(account.take(classify_line("\n[FW-UPD] done=1, rebooting...")));
    EXPECT_TRUE(account.done());
}

}  // namespace
}  // namespace lunvex::tool
