/*
 * Stands a pipe in for standard output and standard error and turns what the library prints there
 * into the tool's own display. The constructor moves the streams and starts a reader thread, which
 * cuts the text into pieces, feeds them to account_ and draws what changed through the saved
 * streams. finish() puts the streams back, which ends the pipe and the thread. Until that join the
 * account and the display state are the reader's, without a lock, so read the account from
 * finish().
 */
#include "firmware_progress.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr int kBarWidth = 30;
constexpr char kVerbose[] = "LUNVEX_FWUPD_VERBOSE";

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool same(const UpgradeStatus& a, const UpgradeStatus& b) {
    return a.enabled == b.enabled && a.done == b.done && a.error == b.error &&
           a.chunks == b.chunks && a.erase == b.erase && a.write == b.write && a.verify == b.verify;
}

// `percent` must not exceed 100, or the number of dashes would wrap round to a huge size. 45 gives
// 45 * 30 / 100 = 13 hashes and 17 dashes.
std::string bar(unsigned percent) {
    const auto filled = static_cast<size_t>(percent * kBarWidth / 100);
    return std::string(filled, '#') + std::string(kBarWidth - filled, '-');
}

// A status line is complete once its three closing blanks are there; it has no line end, so
// waiting for the next line would show it a poll (5 s) late.
bool complete_status(const std::string& text) {
    UpgradeStatus status;
    return text.size() >= 4 && text.compare(text.size() - 4, 4, "%   ") == 0 &&
           parse_upgrade_status(text, status);
}

int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

UpgradeProgress::UpgradeProgress(bool terminal, bool json) : terminal_(terminal), json_(json) {
    int ends[2];
    // Text still buffered from before belongs to the real streams; left unflushed, it would come
    // out in the pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    out_ = duplicate(STDOUT_FILENO);
    err_ = duplicate(STDERR_FILENO);
    // Once the pipe's own write descriptor is closed below, only descriptors 1 and 2 hold that
    // end, so putting both back is enough to give the reader its end of file.
    const bool moved = out_ >= 0 && err_ >= 0 && ::dup2(ends[1], STDOUT_FILENO) >= 0 &&
                       ::dup2(ends[1], STDERR_FILENO) >= 0;
    ::close(ends[1]);
    // One stream may have moved already, so each copy that exists goes back before it is closed.
    // With out_ at -1, active() is false and finish() returns at once.
    if (!moved) {
        if (out_ >= 0) ::dup2(out_, STDOUT_FILENO);
        if (err_ >= 0) ::dup2(err_, STDERR_FILENO);
        for (int* fd : {&out_, &err_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        ::close(ends[0]);
        return;
    }
    // The detailed lines tell which chunk is being sent, for the display and for the reason
    // of a failure. The library reads the variable on this thread only.
    const char* user = std::getenv(kVerbose);
    // getenv() points into the environment, which setenv() is about to change, so the user's text
    // is copied first.
    had_verbose_ = user != nullptr;
    if (had_verbose_) verbose_ = user;
    ::setenv(kVerbose, "1", 1);
    reader_ = std::thread([this, fd = ends[0]] { read_lines(fd); });
}

const UpgradeAccount& UpgradeProgress::finish() {
    if (out_ < 0) return account_;
    std::fflush(stdout);
    std::fflush(stderr);
    // The pipe's last writers go with this, so the reader sees its end.
    ::dup2(out_, STDOUT_FILENO);
    ::dup2(err_, STDERR_FILENO);
    // The reader still writes through out_ and err_ while it empties the pipe, so they are closed
    // only after the join.
    reader_.join();
    if (had_verbose_) {
        ::setenv(kVerbose, verbose_.c_str(), 1);
    } else {
        ::unsetenv(kVerbose);
    }
    end_line();
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
    return account_;
}

void UpgradeProgress::read_lines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // Each piece runs from one carriage return or line feed to the next.
        size_t start = 0;
        // Starting at 1 lets a piece keep the separator that opens it: "\rA\rB" yields "\rA" and
        // leaves "\rB" pending until more text or the end of the pipe.
        for (size_t i = 1; i < pending.size(); ++i) {
            if (pending[i] != '\r' && pending[i] != '\n') continue;
            take(pending.substr(start, i - start));
            start = i;
        }
        pending.erase(0, start);
        if (complete_status(pending)) {
            take(pending);
            pending.clear();
        }
    }
    take(pending);
    ::close(fd);
}

void UpgradeProgress::take(const std::string& text) {
    const LibraryLine line = classify_line(text);
    if (line.kind == LibraryLine::Kind::other) {
        // Not the library's progress: the user sees it where it was meant to go.
        end_line();
        // err_ is the saved stream: descriptor 2 leads into the pipe, and text written there would
        // come back to this reader.
        write_all(err_, text.substr(text.find_first_not_of("\r\n")) + "\n");
        return;
    }
    if (!account_.take(line)) return;
    switch (line.kind) {
        case LibraryLine::Kind::sending_chunk:
        case LibraryLine::Kind::all_sent:
            show_transfer();
            return;
        case LibraryLine::Kind::status:
            show_status(line.status);
            return;
        case LibraryLine::Kind::done:
            show_done();
            return;
        default:
            return;
    }
}

void UpgradeProgress::show_transfer() {
    const unsigned count = account_.chunk_count();
    if (count == 0) return;
    // The chunk being sent does not count yet: at chunk 3 of 11 two are sent, and 2 * 100 / 11
    // shows 18%.
    const unsigned sent = account_.all_sent() ? count : account_.chunk() - 1;
    const unsigned percent = static_cast<unsigned>(uint64_t{sent} * 100 / count);
    // shown_percent_ starts at 101, which no transfer reaches, so the first 0% is drawn too.
    if (percent == shown_percent_) return;
    // Off a terminal a line for every tenth is enough; the first and the last always show.
    const bool plain_step =
        shown_percent_ > 100 || percent / 10 != shown_percent_ / 10 || sent == count;
    // Kept even where no plain line is printed, so tenths are compared from step to step: of 11
    // chunks, 0% prints, 9% does not and 18% does.
    shown_percent_ = percent;
    char text[160];
    if (json_) {
        write_out(JsonObject()
                      .add("event", "firmware_transfer")
                      .add("chunks_sent", sent)
                      .add("chunks_total", count)
                      .str() +
                  "\n");
    } else if (terminal_) {
        std::snprintf(text, sizeof text, "\rsending  [%s] %3u%%  %u of %u chunks ",
                      bar(percent).c_str(), percent, sent, count);
        write_out(text);
        line_open_ = true;
    } else if (plain_step) {
        std::snprintf(text, sizeof text, "firmware sending: %u of %u chunks (%u%%)\n", sent, count,
                      percent);
        write_out(text);
    }
}

void UpgradeProgress::show_status(const UpgradeStatus& s) {
    // The comparison alone would not do: a first status of all zeros equals the untouched
    // last_shown_ and must still be drawn.
    if (status_shown_ && same(s, last_shown_)) return;
    if (!status_shown_ && terminal_) end_line();  // the transfer's bar stays on its own line
    status_shown_ = true;
    last_shown_ = s;
    // Erase, write and verify each fill a third of the bar: 100, 50 and 0 make 50%.
    const unsigned percent = (s.erase + s.write + s.verify) / 3;
    if (json_) {
        write_out(JsonObject()
                      .add("event", "firmware_progress")
                      .add("chunks_received", s.chunks)
                      .add("erase_percent", s.erase)
                      .add("write_percent", s.write)
                      .add("verify_percent", s.verify)
                      .add("done", s.done != 0)
                      .add("error", s.error != 0)
                      .str() +
                  "\n");
        return;
    }
    char text[160];
    if (terminal_) {
        std::snprintf(text, sizeof text,
                      "\rfirmware [%s] %3u%%  erase %3u%% write %3u%% verify %3u%%%s ",
                      bar(percent).c_str(), percent, s.erase, s.write, s.verify,
                      s.error != 0 ? "  ERROR" : "");
        line_open_ = true;
    } else {
        std::snprintf(text, sizeof text,
                      "firmware %u%%: %u chunks received, erase %u%%, write %u%%, verify %u%%%s\n",
                      percent, s.chunks, s.erase, s.write, s.verify,
                      s.error != 0 ? ", error reported" : "");
    }
    write_out(text);
}

void UpgradeProgress::show_done() {
    if (json_) {
        write_out(JsonObject().add("event", "firmware_restarting").str() + "\n");
        return;
    }
    end_line();
    write_out("firmware taken; the camera restarts and is connected again\n");
}

void UpgradeProgress::write_out(const std::string& text) const {
    write_all(out_, text);
}

void UpgradeProgress::end_line() {
    if (!line_open_) return;
    write_all(out_, "\n");
    line_open_ = false;
}

}  // namespace lunvex::tool
