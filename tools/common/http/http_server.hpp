// The HTTP and WebSocket server that the tool's web pages and device servers stand on.
//
// A Server owns one io thread that does all network work and a small pool of handler threads
// that run the application's code, so that a handler waiting on a camera never holds up another
// connection. Beast and Asio stay inside http_server.cpp; this header shows only plain types.
//
// Use:
//   lunvex::http::ServerConfig config;            // 127.0.0.1, a free port, closed limits
//   lunvex::http::Server server(config);
//   server.route("GET", "/status", [](const Request& r) { return Response::text(200, "ok"); });
//   server.files(my_embedded_files);              // GET of each page file, by exact path
//   server.websocket("/live", {on_open, on_message, on_closed});
//   server.start();                               // binds (throws std::runtime_error in words)
//   ... server.port() ...
//   server.stop();                                // or the destructor
//
// Every request passes, in this order: the header size limit (431), the route's body limit
// (413), the Host check (403), the Origin check (403), the access gate (401 with a Basic
// challenge, 403, or a 303 that sets the token cookie), then routing (404, 405). A connection
// that sends nothing for limits.idle_timeout while a request is due, or takes longer than
// limits.write_timeout to take one piece of an answer, is closed. Connections beyond
// limits.max_connections get 503 and are closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access_rules.hpp"
#include "static_files.hpp"

namespace lunvex::http {

struct Limits {
    size_t max_connections = 64;
    size_t header_bytes = 8 * 1024;
    size_t body_bytes = 64 * 1024;  // for routes that set none, and WebSocket messages
    std::chrono::milliseconds idle_timeout{30'000};
    std::chrono::milliseconds write_timeout{30'000};
    size_t handler_threads = 4;
    size_t websocket_queue = 2;  // unsent messages per WebSocket before the newest replaces one
};

struct ServerConfig {
    std::string address = "127.0.0.1";  // an IPv4 or IPv6 literal; "0.0.0.0" for every one
    uint16_t port = 0;                  // 0: a free port, see Server::port()
    Limits limits;
    AccessGate gate;                      // open unless a token or a password is set
    std::vector<std::string> host_names;  // Host names accepted besides address literals
    std::vector<std::string> origins;     // Origins accepted besides the server's own
};

struct Request {
    std::string method;                                        // "GET", "PUT", ...
    std::string target;                                        // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string peer_address;
    uint16_t peer_port = 0;

    std::string_view path() const;
    std::string_view query() const;
    // A header's value by name without regard to case, empty when absent.
    std::string_view header(std::string_view name) const;
};

// Produces the next piece of a streamed body: `piece` arrives empty (its capacity kept from the
// last call) and is filled; returns false when this piece is the last. Runs on a handler thread
// while the previous piece is being sent, so two pieces exist at most. An exception ends the
// connection (the client sees a short body).
using BodyProducer = std::function<bool(std::vector<char>& piece)>;

struct Response {
    unsigned status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    BodyProducer stream;                    // when set, the body comes from it, not `body`
    std::optional<uint64_t> stream_length;  // Content-Length of the stream; chunked without

    static Response text(unsigned status, std::string body);
    static Response json(unsigned status, std::string body);
};

using Handler = std::function<Response(const Request&)>;

struct RouteOptions {
    std::optional<size_t> body_bytes;  // the limits' body_bytes when unset
    bool prefix = false;               // the path matches every path that starts with it
    bool gated = true;                 // behind the access gate
};

// One WebSocket connection, for the application to send on from any thread.
class WebSocket {
public:
    virtual ~WebSocket() = default;
    // Queues a message. When limits.websocket_queue messages are waiting unsent, the newest
    // replaces the last of them, so a slow client sees fewer, fresher messages and the server
    // holds a bounded amount. Does nothing once the socket or the server is closed.
    virtual void send(std::string message, bool binary) = 0;
    virtual void close() = 0;
};

// Called on a handler thread, in order for one socket (never two at once for the same socket).
struct WebSocketHandlers {
    std::function<void(const std::shared_ptr<WebSocket>&, const Request&)> open;
    std::function<void(const std::shared_ptr<WebSocket>&, std::string message, bool binary)>
        message;
    std::function<void(const std::shared_ptr<WebSocket>&)> closed;
};

// This machine's host name as the system knows it (empty when it cannot say), for servers that
// let clients on the network name them so in the Host header.
std::string machine_host_name();

class Server {
public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Routes, files and WebSocket paths are set before start(). The first match wins.
    void route(std::string method, std::string path, Handler handler, RouteOptions options = {});
    void files(std::span<const EmbeddedFile> files, bool gated = true);
    void websocket(std::string path, WebSocketHandlers handlers, bool gated = true);

    // Binds, listens and starts the io thread; throws std::runtime_error naming the address.
    void start();
    uint16_t port() const;
    // Closes the listener and every connection, waits for running handlers, joins the thread.
    void stop();

    struct Impl;  // the sessions' view of the server, inside http_server.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lunvex::http
