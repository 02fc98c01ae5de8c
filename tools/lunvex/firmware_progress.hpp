// The firmware upgrade's progress as the tool shows it. The library prints the upgrade's
// steps itself, the status replies to standard output and the rest to standard error, where
// they would cut through the tool's own lines. While an upgrade runs, both streams go into a
// pipe instead, with the library's detailed lines switched on, and a reader turns them into
// the tool's own display: a bar on a terminal, a plain line per step off one, or JSON
// records. Anything in the pipe that is not the library's progress passes on to standard
// error unchanged. The library and its text stay as they are for every other caller.
#pragma once

#include <string>
#include <thread>

#include "firmware_account.hpp"

namespace lunvex::tool {

class UpgradeProgress {
public:
    UpgradeProgress(bool terminal, bool json);
    ~UpgradeProgress() { finish(); }
    UpgradeProgress(const UpgradeProgress&) = delete;
    UpgradeProgress& operator=(const UpgradeProgress&) = delete;

    // False when the streams could not be redirected; the library's lines then pass as
    // they are.
    bool active() const { return out_ >= 0; }
    // Restores both streams and the environment and ends the last line; the account of
    // what the lines told. Again later, the same account.
    const UpgradeAccount& finish();

private:
    void read_lines(int fd);
    void take(const std::string& text);
    void show_transfer();
    void show_status(const UpgradeStatus& status);
    void show_done();
    void write_out(const std::string& text) const;
    void end_line();

    bool terminal_;
    bool json_;
    int out_ = -1;  // the tool's own standard output and error, while the pipe has them
    int err_ = -1;
    bool had_verbose_ = false;
    std::string verbose_;  // the user's own setting, put back afterwards
    UpgradeAccount account_;
    unsigned shown_percent_ = 101;  // of the transfer, last shown
    bool line_open_ = false;        // a terminal line that \r overwrites
    UpgradeStatus last_shown_;
    bool status_shown_ = false;
    std::thread reader_;
};

}  // namespace lunvex::tool
