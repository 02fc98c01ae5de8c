/*
 * Follows a firmware upgrade through the lines the library prints, so that a bare status code can
 * be explained in words. classify_line gives each line a kind and its numbers,
 * UpgradeAccount::take gathers them in the order they come, and upgrade_failure holds the final
 * status against that account. The matching goes by fixed wording, so a line worded differently
 * adds nothing to the account.
 */
#include "firmware_account.hpp"

#include <cstdio>

#include "LunvexClient.h"

namespace lunvex::tool {
namespace {

constexpr char kPrefix[] = "[FW-UPD] ";

bool starts_with(const std::string& text, size_t at, const char* prefix) {
    // A text shorter than the prefix compares unequal, but `at` must not lie beyond its end, or
    // compare throws.
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string percentages(const UpgradeStatus& s) {
    return "erase " + std::to_string(s.erase) + "%, write " + std::to_string(s.write) +
           "%, verify " + std::to_string(s.verify) + "%";
}

// The step the camera was in when it reported an error: the first one not complete.
std::string camera_error(const UpgradeStatus& s) {
    // With erase 100, write 40 and verify 0 the error is placed at writing the image.
    const char* step = s.erase < 100    ? "while erasing its firmware store"
                       : s.write < 100  ? "while writing the image"
                       : s.verify < 100 ? "while verifying the image"
                                        : "after verifying the image";
    std::string text =
        std::string("the camera reported an error ") + step + " (" + percentages(s) + ")";
    if (s.done != 0) text += ", together with done";
    return text;
}

std::string chunk_of(unsigned chunk, unsigned count) {
    return "chunk " + std::to_string(chunk) + " of " + std::to_string(count);
}

}  // namespace

bool parse_upgrade_status(const std::string& text, UpgradeStatus& s) {
    const size_t at = text.find("[FW-UPDATE] ");
    if (at == std::string::npos) return false;
    // Filled in a separate object, so that `s` keeps its old values when fewer than all seven
    // numbers can be read.
    UpgradeStatus parsed;
    const int fields = std::sscanf(
        text.c_str() + at,
        "[FW-UPDATE] enabled=%d done=%d error=%d, pkts=%u, erase=%u%% write=%u%% verify=%u%%",
        &parsed.enabled, &parsed.done, &parsed.error, &parsed.chunks, &parsed.erase, &parsed.write,
        &parsed.verify);
    if (fields != 7) return false;
    s = parsed;
    return true;
}

LibraryLine classify_line(const std::string& text) {
    LibraryLine line;
    const size_t at = text.find_first_not_of("\r\n");
    if (at == std::string::npos) return line;
    line.kind = LibraryLine::Kind::other;
    // Tried first, because a status line starts with [FW-UPDATE] and would not pass the kPrefix
    // test below.
    if (parse_upgrade_status(text.substr(at), line.status)) {
        line.kind = LibraryLine::Kind::status;
    } else if (!starts_with(text, at, kPrefix)) {
        // Both numbers are required. A line with only the first may still set line.chunk, so the
        // numbers count for sending_chunk alone.
        return line;
    } else if (std::sscanf(text.c_str() + at, "[FW-UPD] Sending chunks: %u/%u", &line.chunk,
                           &line.chunk_count) == 2) {
        line.kind = LibraryLine::Kind::sending_chunk;
    } else if (starts_with(text, at, "[FW-UPD] sending pkt=")) {
        line.kind = LibraryLine::Kind::attempt;
    } else if (starts_with(text, at, "[FW-UPD] All chunks sent.")) {
        line.kind = LibraryLine::Kind::all_sent;
    } else if (starts_with(text, at, "[FW-UPD] done=1")) {
        line.kind = LibraryLine::Kind::done;
    }
    return line;
}

bool UpgradeAccount::take(const LibraryLine& line) {
    switch (line.kind) {
        case LibraryLine::Kind::sending_chunk:
            chunk_ = line.chunk;
            chunk_count_ = line.chunk_count;
            // Attempts are counted per chunk, so upgrade_failure sees those of the latest chunk
            // only.
            attempts_ = 0;
            return true;
        case LibraryLine::Kind::attempt:
            ++attempts_;
            return false;
        case LibraryLine::Kind::all_sent:
            all_sent_ = true;
            return true;
        case LibraryLine::Kind::status:
            all_sent_ = true;  // the final polling begins only once every chunk is taken
            last_ = line.status;
            return true;
        case LibraryLine::Kind::done:
            done_ = true;
            return true;
        default:
            return false;
    }
}

std::string upgrade_failure(const UpgradeAccount& account, int32_t status, unsigned chunk_count) {
    const auto& last = account.last_status();
    // Comes first, since EIO also stands for a short file or an unacknowledged chunk further down.
    if (status == LUNVEX_EIO && last && last->error != 0) return camera_error(*last);
    if (status == LUNVEX_ETIMEDOUT && account.all_sent()) {
        std::string text =
            "the camera reported neither done nor an error in 500 status polls (about 42 "
            "minutes)";
        if (last) text += "; last seen: " + percentages(*last);
        return text;
    }
    // Past the last chunk nothing else is known; the empty text means no explanation.
    if (account.all_sent()) return "";
    // The library's own count goes first; the caller's serves while no chunk line has come.
    const unsigned count = account.chunk_count() != 0 ? account.chunk_count() : chunk_count;
    // Still zero when no chunk line was seen, so the upgrade stopped before the first chunk.
    if (account.chunk() == 0) {
        return "the camera did not take the announcement of the image (" + std::to_string(count) +
               " chunks)";
    }
    const std::string chunk = chunk_of(account.chunk(), count);
    if (account.attempts() == 0) {
        // The chunk was to be read but never sent: the file let the library down.
        return status == LUNVEX_EIO
                   ? "the image file ended before " + chunk + " (it became shorter meanwhile)"
                   : "the image file could not be read at " + chunk;
    }
    if (status == LUNVEX_EIO) {
        return "the camera did not acknowledge " + chunk + " after " +
               std::to_string(account.attempts()) + " attempts";
    }
    return "";
}

}  // namespace lunvex::tool
