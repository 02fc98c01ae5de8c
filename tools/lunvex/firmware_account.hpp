// What the tool learns of a firmware upgrade from the library's progress lines, and what it
// makes of them: the library prints each step of the upgrade (the chunk being sent, each
// attempt, each status reply of the camera, the end) and returns one status for several
// causes, so those lines are the only account of which step failed. Pure: text in, decisions
// out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lunvex::tool {

struct UpgradeStatus {
    int enabled = 0, done = 0, error = 0;
    unsigned chunks = 0, erase = 0, write = 0, verify = 0;
};

// Reads one status line of the library ("[FW-UPDATE] enabled=... verify=...%"); false when
// `text` is none.
bool parse_upgrade_status(const std::string& text, UpgradeStatus& status);

// One piece of the library's progress text, between carriage returns and line feeds.
struct LibraryLine {
    enum class Kind {
        blank,          // separators only
        sending_chunk,  // "[FW-UPD] Sending chunks: 3/11 (27.3%)": chunk 3 is read next
        attempt,        // "[FW-UPD] sending pkt=2 len=300": one attempt to send it
        all_sent,       // "[FW-UPD] All chunks sent. ..."
        status,         // "[FW-UPDATE] enabled=..."
        done,           // "[FW-UPD] done=1, rebooting..."
        other,          // text that is not the library's: passed on as it is
    };
    Kind kind = Kind::blank;
    unsigned chunk = 0, chunk_count = 0;  // sending_chunk
    UpgradeStatus status;                 // status
};
LibraryLine classify_line(const std::string& text);

// The upgrade as far as its lines tell.
class UpgradeAccount {
public:
    // Takes a line; true when it changed what a progress display shows.
    bool take(const LibraryLine& line);

    unsigned chunk() const { return chunk_; }  // being sent, from 1; 0 before the first
    unsigned chunk_count() const { return chunk_count_; }
    unsigned attempts() const { return attempts_; }  // on the chunk being sent
    bool all_sent() const { return all_sent_; }
    const std::optional<UpgradeStatus>& last_status() const { return last_; }
    bool done() const { return done_; }

private:
    unsigned chunk_ = 0, chunk_count_ = 0, attempts_ = 0;
    bool all_sent_ = false, done_ = false;
    std::optional<UpgradeStatus> last_;
};

// Why an upgrade that returned `status` failed, in words, for an image of `chunk_count`
// chunks; empty when the account does not tell more than the status does.
std::string upgrade_failure(const UpgradeAccount& account, int32_t status, unsigned chunk_count);

}  // namespace lunvex::tool
