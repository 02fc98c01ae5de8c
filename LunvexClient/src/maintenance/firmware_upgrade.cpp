/*
 * Carries a firmware image from a file to a camera through a FirmwareLink. The file is opened,
 * measured and checked for size before the link is touched, so a bad path or size leaves the
 * camera alone. The link is then prepared and told the chunk count and size, and the chunks follow
 * in file order through one reused buffer. A chunk must be acknowledged before the next one is
 * read, and the first failure to read or deliver ends the upgrade. Polling for the final verdict
 * starts after the last chunk.
 */
#include "maintenance/firmware_upgrade.hpp"

#include <cstdlib>

#include "LunvexClient.h"
#include "files/firmware_image_file.hpp"

namespace lunvex::firmware {

namespace fw = protocol::firmware;

namespace {

// Read at every line, so that switching it during a long upgrade takes effect at once.
bool verbose() {
    return fw::verbose_mode_on(std::getenv("LUNVEX_FWUPD_VERBOSE"));
}

void write_line(FILE* stream, const fw::ProgressLine& line) {
    std::fputs(line.c_str(), stream);
}
void write_line(FILE* stream, const char* text) {
    std::fputs(text, stream);
}

// Up to 20 attempts, each acknowledged through at most five status polls 20 ms apart.
bool deliver_chunk(FirmwareLink& link, const fw::ChunkPayload& chunk, uint16_t index, size_t length,
                   const ProgressStreams& streams) {
    for (int attempt = 0; attempt < fw::kSendAttempts; ++attempt) {
        if (verbose()) write_line(streams.err, fw::sending_packet_line(index, length));
        // A failed send uses up one attempt and moves on after a single status query whose answer
        // is dropped, without the pauses of the polling below.
        if (link.send_chunk(chunk) != 0) {
            (void)link.query_status();
            continue;
        }
        // The pause follows every unsuccessful poll, the fifth included, so an unacknowledged
        // attempt waits 5 x 20 = 100 ms besides the queries themselves; then the same chunk is
        // sent again under the same index.
        for (int poll = 0; poll < fw::kAcknowledgePolls; ++poll) {
            if (fw::acknowledges(link.query_status(), index)) return true;
            link.pause_ms(fw::kAcknowledgePauseMs);
        }
    }
    return false;
}

int32_t send_chunks(FirmwareLink& link, ImageFile& file, uint64_t size,
                    const ProgressStreams& streams) {
    const auto count = static_cast<uint32_t>(fw::chunk_count_of(size));
    std::array<uint8_t, fw::kChunkSize> buffer{};
    for (uint32_t i = 0; i < count; ++i) {
        if (verbose()) {
            write_line(streams.err, fw::sending_chunks_line(i + 1, count));
            std::fflush(streams.err);
        }
        const size_t length = fw::chunk_length(size, i);
        if (const int32_t status = file.read_exact(buffer.data(), length)) return status;
        // The index sent counts from 0 while the progress line counts from 1: the first of three
        // chunks is shown as 1 and sent as 0.
        const auto index = static_cast<uint16_t>(i);
        const fw::ChunkPayload chunk = fw::chunk_payload(index, buffer.data(), length);
        if (!deliver_chunk(link, chunk, index, length, streams)) return LUNVEX_EIO;
    }
    return 0;
}

int32_t await_completion(FirmwareLink& link, const ProgressStreams& streams) {
    for (int round = 0; round < fw::kFinalPolls; ++round) {
        // An empty status uses up a round like an unfinished one, so a missed answer does not end
        // the upgrade; only running out of rounds gives LUNVEX_ETIMEDOUT.
        if (const auto status = link.query_status()) {
            write_line(streams.out, fw::status_line(*status));
            std::fflush(streams.out);
            switch (fw::final_verdict(*status)) {
                case fw::FinalVerdict::failed:
                    return LUNVEX_EIO;
                case fw::FinalVerdict::done:
                    write_line(streams.err, fw::kDoneLine);
                    link.reboot();
                    return 0;
                case fw::FinalVerdict::keep_polling:
                    // Leaves the switch, not the loop: the pause below and the next round follow.
                    break;
            }
        }
        link.pause_ms(fw::kFinalPauseMs);
    }
    return LUNVEX_ETIMEDOUT;
}

}  // namespace

int32_t upgrade_firmware(FirmwareLink& link, const char* path, const ProgressStreams& streams) {
    ImageFile file;
    if (const int32_t status = file.open(path)) return status;
    uint64_t size = 0;
    if (const int32_t status = file.measure(size)) return status;
    if (const int32_t status = fw::check_image_size(size)) return status;

    link.prepare();
    const auto announcement = fw::announcement_payload(
        static_cast<uint16_t>(fw::chunk_count_of(size)), static_cast<uint32_t>(size));
    if (const int32_t status = link.announce(announcement)) return status;

    if (const int32_t status = send_chunks(link, file, size, streams)) return status;
    if (verbose()) write_line(streams.err, fw::kAllChunksSentLine);
    file.close();
    return await_completion(link, streams);
}

}  // namespace lunvex::firmware
