// The upgrade sequence against a scripted camera: what is sent, polled and paused, in which
// order, with which outcome, and what is printed. No socket and no real pause.
#include "maintenance/firmware_upgrade.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LunvexClient.h"

namespace fw = lunvex::protocol::firmware;
using lunvex::firmware::upgrade_firmware;

namespace {

// Records every step as a word; the camera's answers come from the test's functions.
class ScriptedLink final : public lunvex::firmware::FirmwareLink {
public:
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> chunks;
    int32_t announce_status = 0;
    std::function<int32_t(uint16_t index)> chunk_status = [](uint16_t) { return 0; };
    // Default: counts every chunk taken at once, and reports done once `finished` is set.
    std::function<std::optional<fw::UpdateStatus>()> status = [this] {
        fw::UpdateStatus s;
        s.enabled = true;
        s.packets_received = taken;
        s.done = finished;
        return s;
    };
    bool finished = false;
    uint16_t taken = 0;

    void prepare() override { log.push_back("prepare"); }
    int32_t announce(const std::array<uint8_t, fw::kAnnouncementSize>&) override {
        log.push_back("announce");
        return announce_status;
    }
    int32_t send_chunk(const fw::ChunkPayload& chunk) override {
        const uint16_t index = static_cast<uint16_t>(chunk.bytes[0] | (chunk.bytes[1] << 8));
        log.push_back("chunk " + std::to_string(index));
        chunks.emplace_back(chunk.bytes.begin(), chunk.bytes.begin() + chunk.length);
        const int32_t result = chunk_status(index);
        if (result == 0) taken = static_cast<uint16_t>(index + 1);
        return result;
    }
    std::optional<fw::UpdateStatus> query_status() override {
        log.push_back("status");
        return status();
    }
    void pause_ms(unsigned milliseconds) override {
        log.push_back("pause " + std::to_string(milliseconds));
    }
    void reboot() override { log.push_back("reboot"); }

    size_t count(const std::string& word) const {
        return static_cast<size_t>(std::count(log.begin(), log.end(), word));
    }
};

class TempImage {
public:
    explicit TempImage(uint64_t size) {
        char name[] = "/tmp/lunvex_fw_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path_ = name;
        // Distinct bytes, so that a chunk sent from the wrong offset shows.
        for (uint64_t i = 0; i < size && i < 4096; ++i) {
            const auto byte = static_cast<uint8_t>(i * 7 + 1);
            EXPECT_EQ(write(fd, &byte, 1), 1);
        }
        if (size > 4096) {
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);  // the rest sparse
        }
        close(fd);
    }
    ~TempImage() { std::filesystem::remove(path_); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Both progress streams go to temporary files the test reads back.
class CapturedStreams {
public:
    CapturedStreams() : out_(std::tmpfile()), err_(std::tmpfile()) {}
    ~CapturedStreams() {
        std::fclose(out_);
        std::fclose(err_);
    }
    lunvex::firmware::ProgressStreams streams() const { return {out_, err_}; }
    std::string out() const { return read(out_); }
    std::string err() const { return read(err_); }

private:
    static std::string read(FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            text.push_back(static_cast<char>(c));
        return text;
    }
    FILE* out_;
    FILE* err_;
};

class ScopedVerbose {
public:
    explicit ScopedVerbose(const char* value) {
        if (value != nullptr)
            setenv("LUNVEX_FWUPD_VERBOSE", value, 1);
        else
            unsetenv("LUNVEX_FWUPD_VERBOSE");
    }
    ~ScopedVerbose() { unsetenv("LUNVEX_FWUPD_VERBOSE"); }
};

int32_t run(ScriptedLink& link, const char* path, const CapturedStreams& streams) {
    return upgrade_firmware(link, path, streams.streams());
}

TEST(FirmwareUpgradeSequence, PromptCameraGetsImageWithoutPauses) {
    const ScopedVerbose quiet(nullptr);
    const TempImage image(301);
    ScriptedLink link;
    // The acknowledgement of the last chunk, then one final poll still busy, then done.
    int queries_after_last = 0;
    link.status = [&] {
        fw::UpdateStatus s;
        s.enabled = true;
        s.packets_received = static_cast<uint16_t>(link.chunks.size());
        if (link.chunks.size() == 2) s.done = ++queries_after_last >= 3;
        return s;
    };
    const CapturedStreams streams;
    EXPECT_EQ(run(link, image.path(), streams), 0);
    EXPECT_EQ(link.log,
              (std::vector<std::string>{"prepare", "announce", "chunk 0", "status", "chunk 1",
                                        "status", "status", "pause 5000", "status", "reboot"}));
    ASSERT_EQ(link.chunks.size(), 2u);
    EXPECT_EQ(link.chunks[0].size(), 302u);
    EXPECT_EQ(link.chunks[1], (std::vector<uint8_t>{1, 0, static_cast<uint8_t>(300 * 7 + 1)}));
    EXPECT_EQ(
        streams.out(),
        "\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=2, erase=  0% write=  0% verify=  0%   "
        "\r[FW-UPDATE] enabled=1 done=1 error=0, pkts=2, erase=  0% write=  0% verify=  0%   ");
    EXPECT_EQ(streams.err(), "\n[FW-UPD] done=1, rebooting...\n");
}

TEST(FirmwareUpgradeSequence, UnacknowledgedChunkGetsTwentyAttemptsOfFivePolls) {
    const TempImage image(600);
    ScriptedLink link;
    link.status = [] { return fw::UpdateStatus{}; };  // counts no chunk, ever
    const CapturedStreams streams;
    EXPECT_EQ(run(link, image.path(), streams), LUNVEX_EIO);
    EXPECT_EQ(link.count("chunk 0"), 20u);
    EXPECT_EQ(link.count("chunk 1"), 0u);
    EXPECT_EQ(link.count("status"), 100u);
    EXPECT_EQ(link.count("pause 20"), 100u);
    // Each attempt: the chunk, then poll and pause five times.
    EXPECT_EQ(
        std::vector<std::string>(link.log.begin() + 2, link.log.begin() + 13),
        (std::vector<std::string>{"chunk 0", "status", "pause 20", "status", "pause 20", "status",
                                  "pause 20", "status", "pause 20", "status", "pause 20"}));
    EXPECT_EQ(link.log.back(), "pause 20");
    for (const auto& chunk : link.chunks) EXPECT_EQ(chunk, link.chunks.front());
}

TEST(FirmwareUpgradeSequence, FailedChunkTransactionIsFollowedByOneQueryAndNoPause) {
    const TempImage image(10);
    ScriptedLink always_failing;
    always_failing.chunk_status = [](uint16_t) { return LUNVEX_ETIMEDOUT; };
    const CapturedStreams streams;
    EXPECT_EQ(run(always_failing, image.path(), streams), LUNVEX_EIO);
    EXPECT_EQ(always_failing.count("chunk 0"), 20u);
    EXPECT_EQ(always_failing.count("status"), 20u);
    EXPECT_EQ(always_failing.count("pause 20"), 0u);

    ScriptedLink recovering;
    int failures = 0;
    recovering.chunk_status = [&](uint16_t) { return ++failures <= 19 ? LUNVEX_EIO : 0; };
    recovering.finished = true;
    EXPECT_EQ(run(recovering, image.path(), streams), 0);
    EXPECT_EQ(recovering.count("chunk 0"), 20u);
    EXPECT_EQ(recovering.log.back(), "reboot");
}

TEST(FirmwareUpgradeSequence, FinalPollingEndsOnErrorOrAfterFiveHundredRounds) {
    const TempImage image(1);
    const CapturedStreams streams;

    ScriptedLink both_bits;
    both_bits.status = [] {
        fw::UpdateStatus s;
        s.packets_received = 1;
        s.done = s.error = true;
        return s;
    };
    EXPECT_EQ(run(both_bits, image.path(), streams), LUNVEX_EIO);
    EXPECT_EQ(both_bits.count("reboot"), 0u);

    // Working for ever, with every other reply lost: the lost ones are paused after too.
    ScriptedLink endless;
    int queries = 0;
    endless.status = [&]() -> std::optional<fw::UpdateStatus> {
        fw::UpdateStatus s;
        s.packets_received = 1;
        if (++queries > 1 && queries % 2 == 0) return std::nullopt;
        return s;
    };
    EXPECT_EQ(run(endless, image.path(), streams), LUNVEX_ETIMEDOUT);
    EXPECT_EQ(endless.count("status"), 501u);
    EXPECT_EQ(endless.count("pause 5000"), 500u);
    EXPECT_EQ(endless.count("reboot"), 0u);
}

TEST(FirmwareUpgradeSequence, FileAndAnnouncementFailuresEndBeforeAnyChunk) {
    const CapturedStreams streams;
    struct Case {
        const char* name;
        uint64_t size;
        int32_t expected;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"empty", 0, LUNVEX_EINVAL, {}},
        {"65,536 chunks", 19660501, LUNVEX_EOVERFLOW, {}},
        {"past 4 GiB", (uint64_t{1} << 32) + 1, LUNVEX_EOVERFLOW, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempImage image(c.size);
        ScriptedLink link;
        EXPECT_EQ(run(link, image.path(), streams), c.expected);
        EXPECT_EQ(link.log, c.log);
    }

    ScriptedLink link;
    EXPECT_EQ(run(link, "/nonexistent/lunvex/firmware.bin", streams), -ENOENT);
    EXPECT_TRUE(link.log.empty());

    const TempImage image(1);
    ScriptedLink refused;
    refused.announce_status = LUNVEX_ETIMEDOUT;
    EXPECT_EQ(run(refused, image.path(), streams), LUNVEX_ETIMEDOUT);
    EXPECT_EQ(refused.log, (std::vector<std::string>{"prepare", "announce"}));
}

TEST(FirmwareUpgradeSequence, FileThatShrinksWhileSentFails) {
    const CapturedStreams streams;
    // Larger than any stdio buffer, so that the reads after the cut meet the shorter file.
    constexpr uint64_t kSize = 30000;
    for (const off_t shrunk_to : {off_t{0}, off_t{15150}}) {
        SCOPED_TRACE(shrunk_to);
        const TempImage image(kSize);
        ScriptedLink link;
        link.chunk_status = [&](uint16_t index) {
            if (index == 0) {
                EXPECT_EQ(truncate(image.path(), shrunk_to), 0);
            }
            return 0;
        };
        EXPECT_EQ(run(link, image.path(), streams), LUNVEX_EIO);
        // Nothing short is sent: the chunk that would be cut off is not sent at all.
        EXPECT_LT(link.chunks.size(), kSize / 300);
        if (shrunk_to != 0) {
            EXPECT_EQ(link.chunks.size(), 50u);
        }
        for (const auto& chunk : link.chunks) EXPECT_EQ(chunk.size(), 302u);
        EXPECT_EQ(link.count("pause 5000"), 0u);
    }
}

TEST(FirmwareUpgradeSequence, VerboseLinesFollowTheVariableAtEveryLine) {
    const TempImage image(301);
    {
        const ScopedVerbose verbose("1");
        ScriptedLink link;
        link.finished = true;
        const CapturedStreams streams;
        EXPECT_EQ(run(link, image.path(), streams), 0);
        EXPECT_EQ(streams.err(),
                  "\r[FW-UPD] Sending chunks: 1/2 (50.0%)"
                  "\n[FW-UPD] sending pkt=0 len=300\n"
                  "\r[FW-UPD] Sending chunks: 2/2 (100.0%)"
                  "\n[FW-UPD] sending pkt=1 len=1\n"
                  "\n[FW-UPD] All chunks sent. Polling update status every 5s...\n"
                  "\n[FW-UPD] done=1, rebooting...\n");
    }
    {
        // Switched off while the first chunk is on its way.
        const ScopedVerbose verbose("yes");
        ScriptedLink link;
        link.finished = true;
        link.chunk_status = [](uint16_t) {
            setenv("LUNVEX_FWUPD_VERBOSE", "0", 1);
            return 0;
        };
        const CapturedStreams streams;
        EXPECT_EQ(run(link, image.path(), streams), 0);
        EXPECT_EQ(streams.err(),
                  "\r[FW-UPD] Sending chunks: 1/2 (50.0%)"
                  "\n[FW-UPD] sending pkt=0 len=300\n"
                  "\n[FW-UPD] done=1, rebooting...\n");
    }
}

}  // namespace
