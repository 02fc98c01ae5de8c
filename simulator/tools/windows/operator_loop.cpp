// The console's Ctrl-C and close as the requests to stop, standard input read by a thread of
// its own (a pipe cannot be waited on beside an event), and no control socket: it is a Unix
// socket, and this build for Windows leaves it out.
#include "operator_loop.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input_lines.hpp"
#include "operator_console.hpp"

namespace lunvex::camsim {
namespace {

constexpr DWORD kWatchPeriodMs = 1000;
constexpr const char* kNoControlSocket =
    "no control socket on Windows (it is a Unix socket); give operator commands on standard "
    "input (--console)";

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The handler runs on a thread the system starts, with no argument: the loop's stop event is
// the one thing it reaches.
std::atomic<HANDLE> g_stop{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (const HANDLE stop = g_stop.load()) ::SetEvent(stop);
    return TRUE;
}

// What the reading thread hands over; shared, since a read blocked on a console or a pipe
// cannot be called back and the thread may outlive the loop until the process ends.
struct InputQueue {
    OwnedHandle ready{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::mutex guard;
    std::string bytes;   // guarded by `guard`
    bool ended = false;  // guarded by `guard`
};

void read_input(const std::shared_ptr<InputQueue>& queue) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        char chunk[512];
        DWORD got = 0;
        const bool read = ::ReadFile(input, chunk, sizeof chunk, &got, nullptr) != 0;
        {
            const std::lock_guard lock(queue->guard);
            if (read && got > 0)
                queue->bytes.append(chunk, got);
            else
                queue->ended = true;
        }
        ::SetEvent(queue->ready.get());
        if (!read || got == 0) return;
    }
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// A console hands over its lines ending in a carriage return and a line feed.
void drop_carriage_returns(std::vector<std::string>& lines) {
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
}

}  // namespace

struct OperatorLoop::System {
    OwnedHandle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

OperatorLoop::OperatorLoop() : system_(std::make_unique<System>()) {
    g_stop.store(system_->stop.get());
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

OperatorLoop::~OperatorLoop() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    g_stop.store(nullptr);
}

std::string OperatorLoop::open_control(const std::string& /*path*/) {
    return kNoControlSocket;
}

bool OperatorLoop::stop_requested() const {
    return ::WaitForSingleObject(system_->stop.get(), 0) == WAIT_OBJECT_0;
}

void OperatorLoop::run(OperatorConsole& console, bool console_wanted,
                       const std::function<void()>& watch) {
    std::shared_ptr<InputQueue> queue;
    if (console_wanted || is_console(::GetStdHandle(STD_INPUT_HANDLE))) {
        queue = std::make_shared<InputQueue>();
        // Left to run: a blocked read ends with the process.
        std::thread(read_input, queue).detach();
    }
    InputLines input;
    for (;;) {
        DWORD timeout = kWatchPeriodMs;
        if (const auto next = console.tick())
            timeout = std::min<DWORD>(timeout, static_cast<DWORD>(next->count()));
        const HANDLE waits[2] = {system_->stop.get(), queue ? queue->ready.get() : nullptr};
        const DWORD woke = ::WaitForMultipleObjects(queue ? 2 : 1, waits, FALSE, timeout);
        watch();
        if (woke == WAIT_OBJECT_0) return;
        if (!queue) continue;
        std::string bytes;
        bool ended = false;
        {
            const std::lock_guard lock(queue->guard);
            bytes.swap(queue->bytes);
            ended = queue->ended;
        }
        std::vector<std::string> lines;
        input.feed(bytes.data(), bytes.size(), lines);
        drop_carriage_returns(lines);
        if (answer_lines(console, lines)) return;
        // At the end of the input the cameras keep running: nothing may be attached.
        if (ended) queue.reset();
    }
}

// Windows hands out handles, not the lowest free number: a closed standard stream is taken
// by nothing else.
void hold_standard_streams() {}

int send_control_commands(const std::string& /*path*/, const std::vector<std::string>&) {
    std::fprintf(stderr, "lunvex-camsim: --send: %s\n", kNoControlSocket);
    return 1;
}

}  // namespace lunvex::camsim
