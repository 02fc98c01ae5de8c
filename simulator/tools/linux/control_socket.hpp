// The operator's way in when no terminal is: a Unix stream socket that takes command lines and
// answers each, so that a camsim started in the background or by a service manager can still
// be driven (lunvex-camsim --control PATH --send status, or any Unix-socket client).
#pragma once

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

#include "operator_console.hpp"

namespace lunvex::camsim {

class ControlSocket {
public:
    ControlSocket() = default;
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens at `path`, taking over a socket file that no process listens on any more.
    // Empty, or why it cannot.
    std::string open(const std::string& path);

    // The descriptors to poll, appended to `fds`.
    void want(std::vector<pollfd>& fds) const;
    // Accepts and reads what `fds` (from the last poll) reports, answering each whole line
    // through `run`. True when a line asked to quit.
    bool serve(const std::vector<pollfd>& fds,
               const std::function<Answer(const std::string&)>& run);

private:
    struct Client {
        int fd = -1;
        std::string pending;
    };
    void accept_client();
    // False when the client is done with (its end, an error, a line too long, a quit).
    bool read_client(Client& client, const std::function<Answer(const std::string&)>& run,
                     bool& quit);

    int listener_ = -1;
    std::string path_;
    std::vector<Client> clients_;
};

// The client's side: sends each command, prints the answers to standard output. 0 when every
// command was taken, 1 when one was refused or the socket could not be reached.
int send_commands(const std::string& path, const std::vector<std::string>& commands);

}  // namespace lunvex::camsim
