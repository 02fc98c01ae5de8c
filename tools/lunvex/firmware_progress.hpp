// The firmware upgrade's progress as the tool shows it. The library prints each status reply
// of the upgrade to standard output as a line of its own; while an upgrade runs, standard
// output goes into a pipe instead, and a reader turns those lines into a bar on a terminal,
// a plain line per change off one, or JSON records.
#pragma once

#include <string>
#include <thread>

namespace lunvex::tool {

struct UpgradeStatus {
    int enabled = 0, done = 0, error = 0;
    unsigned chunks = 0, erase = 0, write = 0, verify = 0;
};

// Reads one status line of the library ("[FW-UPDATE] enabled=... verify=...%"); false when
// `text` is none.
bool parse_upgrade_status(const std::string& text, UpgradeStatus& status);

class UpgradeProgress {
public:
    UpgradeProgress(bool terminal, bool json);
    ~UpgradeProgress() { finish(); }
    UpgradeProgress(const UpgradeProgress&) = delete;
    UpgradeProgress& operator=(const UpgradeProgress&) = delete;

    // False when standard output could not be redirected; the library's lines then pass as
    // they are.
    bool active() const { return saved_ >= 0; }
    // Restores standard output, ends the last line and returns the last status seen (all
    // zero when none); again later, the same status.
    UpgradeStatus finish();

private:
    void read_lines(int fd);
    void show(const UpgradeStatus& status);

    bool terminal_;
    bool json_;
    int saved_ = -1;
    UpgradeStatus last_;
    bool seen_ = false;
    std::thread reader_;
};

}  // namespace lunvex::tool
