// The pixel receive under Wine against the native sender: the simulator runs here, natively,
// and sends paced frames to receivers that run under Wine, in turns (bare, library, bare,
// library, ...) at each rate, so that both meet the same machine at the same time. The bare
// receiver is plain Winsock (bench/wine/bare_receiver.cpp); the library is LunvexClient.dll
// through its public interface in fast mode. Each line gives complete frames per second and
// what was lost. The figures are Wine's on this machine and say nothing about Windows.
//
// Run through bench/wine/wine_stream_bench.sh, which gives it a network namespace and a Wine
// server of its own:
//   wine_stream_bench WINE64 BARE_EXE [LIBRARY_EXE] [--rates 0.5,1,2] [--frames N] [--turns N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "protocol/pixel_format.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kAddress = "127.0.0.1";  // the only source address Wine sends from
constexpr auto kLineWait = std::chrono::seconds(150);

struct Options {
    std::string wine, bare, library;
    std::vector<double> rates{0.5, 1.0, 2.0};
    unsigned frames = 20;
    unsigned turns = 2;
};

struct Result {
    bool ran = false;
    unsigned long long datagrams = 0;
    unsigned frames_seen = 0, frames_complete = 0;
    double seconds = 0;
};

// A Wine program with its standard output on a pipe; ended and reaped with the object.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Child() {
        if (pid_ > 0) {
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line that starts with `prefix`, within the wait.
    std::optional<std::string> line_starting(const char* prefix) {
        const auto deadline = Clock::now() + kLineWait;
        while (Clock::now() < deadline) {
            for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<size_t>(n));
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

Result parse(const std::optional<std::string>& line) {
    Result r;
    if (!line) return r;
    r.ran = std::sscanf(line->c_str(),
                        "result datagrams=%llu frames_seen=%u frames_complete=%u seconds=%lf",
                        &r.datagrams, &r.frames_seen, &r.frames_complete, &r.seconds) == 4;
    return r;
}

Result bare_turn(const Options& o, lunvex::sim::CameraSimulator& camera) {
    Child child({o.wine, o.bare, kAddress, std::to_string(o.frames)});
    if (!child.line_starting("ready")) return {};
    for (unsigned i = 0; i < o.frames; ++i) camera.send_frame();
    return parse(child.line_starting("result"));
}

Result library_turn(const Options& o) {
    Child child({o.wine, o.library, kAddress, kAddress, std::to_string(o.frames)});
    return parse(child.line_starting("result"));
}

void print(double rate, const char* mode, unsigned turn, const Result& r, unsigned frames) {
    if (!r.ran) {
        std::printf("%6.2f  %-8s %4u  did not run\n", rate, mode, turn);
        return;
    }
    const double fps = r.seconds > 0 ? r.frames_complete / r.seconds : 0;
    const long long expected =
        static_cast<long long>(frames) * lunvex::protocol::kDatagramsPerFrame;
    const std::string lost =
        r.datagrams > 0
            ? std::to_string(expected - static_cast<long long>(r.datagrams)) + " datagrams"
            : std::to_string(r.frames_seen - r.frames_complete) + " frames broken";
    std::printf("%6.2f  %-8s %4u  %6.2f  %5u/%-5u %s\n", rate, mode, turn, fps, r.frames_complete,
                r.frames_seen, lost.c_str());
    std::fflush(stdout);
}

std::optional<Options> options_from(int argc, char** argv) {
    Options o;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--frames" && value) {
            o.frames = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--turns" && value) {
            o.turns = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--rates" && value) {
            o.rates.clear();
            std::istringstream list(argv[++i]);
            for (std::string r; std::getline(list, r, ',');)
                o.rates.push_back(std::strtod(r.c_str(), nullptr));
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() < 2 || plain.size() > 3 || o.frames < 2) return std::nullopt;
    o.wine = plain[0];
    o.bare = plain[1];
    if (plain.size() == 3) o.library = plain[2];
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = options_from(argc, argv);
    if (!options) {
        std::fputs(
            "usage: wine_stream_bench WINE64 BARE_EXE [LIBRARY_EXE] [--rates R,R] "
            "[--frames N>=2] [--turns N]\n",
            stderr);
        return 2;
    }
    std::printf("Under Wine, not Windows: %u frames per turn, the sender native on this machine\n",
                options->frames);
    std::printf("  Gbit/s mode     turn  frames/s complete    lost\n");
    for (const double rate : options->rates) {
        lunvex::sim::SimulatorConfig config;
        config.camera_ip = config.host_ip = kAddress;
        config.link_gbps = rate;
        config.announce_at_start = false;
        lunvex::sim::CameraSimulator camera(config);
        if (camera.start() != 0) {
            std::fprintf(stderr, "wine_stream_bench: the simulator does not start on %s\n",
                         kAddress);
            return 1;
        }
        for (unsigned turn = 1; turn <= options->turns; ++turn) {
            print(rate, "bare", turn, bare_turn(*options, camera), options->frames);
            if (!options->library.empty())
                print(rate, "library", turn, library_turn(*options), options->frames);
        }
    }
    return 0;
}
