#include "firmware_progress.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr int kBarWidth = 30;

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

}  // namespace

bool parse_upgrade_status(const std::string& text, UpgradeStatus& s) {
    const size_t at = text.find("[FW-UPDATE] ");
    if (at == std::string::npos) return false;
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

UpgradeProgress::UpgradeProgress(bool terminal, bool json) : terminal_(terminal), json_(json) {
    int ends[2];
    std::fflush(stdout);
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        saved_ = -1;
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::close(ends[1]);
    reader_ = std::thread([this, fd = ends[0]] { read_lines(fd); });
}

UpgradeStatus UpgradeProgress::finish() {
    if (saved_ < 0) return last_;
    std::fflush(stdout);
    // The pipe's last writer goes with this, so the reader sees its end.
    ::dup2(saved_, STDOUT_FILENO);
    reader_.join();
    ::close(saved_);
    saved_ = -1;
    if (terminal_ && seen_ && !json_) std::printf("\n");
    return last_;
}

void UpgradeProgress::read_lines(int fd) {
    std::string pending;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // The status lines begin with a carriage return and end with none.
        size_t start = 0;
        for (size_t i = 1; i < pending.size(); ++i) {
            if (pending[i] != '\r' && pending[i] != '\n') continue;
            UpgradeStatus status;
            if (parse_upgrade_status(pending.substr(start, i - start), status)) show(status);
            start = i;
        }
        pending.erase(0, start);
    }
    UpgradeStatus status;
    if (parse_upgrade_status(pending, status)) show(status);
    ::close(fd);
}

void UpgradeProgress::show(const UpgradeStatus& s) {
    if (seen_ && same(s, last_)) return;
    seen_ = true;
    last_ = s;
    const unsigned percent = (s.erase + s.write + s.verify) / 3;
    if (json_) {
        write_all(saved_, JsonObject()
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
        const int filled = static_cast<int>(percent * kBarWidth / 100);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), '-');
        std::snprintf(text, sizeof text,
                      "\rfirmware [%s] %3u%%  erase %3u%% write %3u%% verify %3u%%%s ", bar.c_str(),
                      percent, s.erase, s.write, s.verify, s.error != 0 ? "  ERROR" : "");
    } else {
        std::snprintf(text, sizeof text,
                      "firmware %u%%: %u chunks received, erase %u%%, write %u%%, verify %u%%%s\n",
                      percent, s.chunks, s.erase, s.write, s.verify,
                      s.error != 0 ? ", error reported" : "");
    }
    write_all(saved_, text);
}

}  // namespace lunvex::tool
