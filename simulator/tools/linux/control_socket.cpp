#include "control_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lunvex::camsim {
namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxClients = 16;

bool address_of(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connect_to(const std::string& path) {
    sockaddr_un address;
    if (!address_of(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A socket file left by a camsim that ended without removing it may be taken over; a live
// one, or a file of another kind, may not.
std::string clear_stale(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    if (!S_ISSOCK(info.st_mode)) return path + " exists and is not a socket";
    const int fd = connect_to(path);
    if (fd >= 0) {
        ::close(fd);
        return path + " is in use by a running program";
    }
    if (errno != ECONNREFUSED) return path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return {};
}

bool send_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_DONTWAIT: a client that does not read must not stop the cameras' operator.
        const ssize_t n =
            ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ControlSocket::~ControlSocket() {
    for (const Client& client : clients_) ::close(client.fd);
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

std::string ControlSocket::open(const std::string& path) {
    sockaddr_un address;
    if (!address_of(path, address)) return path + ": the path is too long for a Unix socket";
    if (std::string problem = clear_stale(path); !problem.empty()) return problem;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    // Only the owner may drive the cameras.
    const mode_t previous = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        const std::string why = std::strerror(bound != 0 ? error : errno);
        ::close(fd);
        return path + ": " + why;
    }
    listener_ = fd;
    path_ = path;
    return {};
}

void ControlSocket::want(std::vector<pollfd>& fds) const {
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
}

void ControlSocket::accept_client() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (clients_.size() >= kMaxClients) {
        send_all(fd, "error: too many control connections\n");
        ::close(fd);
        return;
    }
    clients_.push_back({fd, {}});
}

bool ControlSocket::read_client(Client& client,
                                const std::function<Answer(const std::string&)>& run, bool& quit) {
    char chunk[1024];
    const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    // The client's end: a last line without its line feed still counts.
    if (n == 0 && !client.pending.empty()) client.pending += '\n';
    client.pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = client.pending.find('\n')) != std::string::npos;) {
        const std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        const Answer answer = run(line);
        if (!send_all(client.fd, answer.text)) return false;
        if (answer.quit) {
            quit = true;
            return false;
        }
    }
    if (client.pending.size() > kMaxLine) {
        send_all(client.fd, "error: line longer than 4096 bytes\n");
        return false;
    }
    return n > 0;
}

bool ControlSocket::serve(const std::vector<pollfd>& fds,
                          const std::function<Answer(const std::string&)>& run) {
    bool quit = false;
    bool accept = false;
    std::vector<int> ready;
    for (const pollfd& fd : fds) {
        if (fd.revents == 0) continue;
        if (fd.fd == listener_) accept = true;
        ready.push_back(fd.fd);
    }
    for (auto it = clients_.begin(); it != clients_.end() && !quit;) {
        const bool polled = std::find(ready.begin(), ready.end(), it->fd) != ready.end();
        if (!polled || read_client(*it, run, quit)) {
            ++it;
            continue;
        }
        ::close(it->fd);
        it = clients_.erase(it);
    }
    if (accept && !quit) accept_client();
    return quit;
}

int send_commands(const std::string& path, const std::vector<std::string>& commands) {
    const int fd = connect_to(path);
    if (fd < 0) {
        std::fprintf(stderr, "lunvex-camsim: cannot reach the control socket %s: %s\n",
                     path.c_str(), std::strerror(errno));
        return 1;
    }
    std::string request;
    for (const auto& command : commands) request += command + "\n";
    bool refused = false;
    size_t done = 0;
    while (done < request.size()) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answers;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answers.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    std::fputs(answers.c_str(), stdout);
    refused = answers.rfind("error: ", 0) == 0 || answers.find("\nerror: ") != std::string::npos;
    return refused || done < request.size() ? 1 : 0;
}

}  // namespace lunvex::camsim
