// The only translation unit that sees Beast and Asio (they compile slowly): sessions, the
// acceptor, the io thread and the handler pool behind http_server.hpp.
#include "http_server.hpp"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "request_rules.hpp"

namespace lunvex::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Parser = bhttp::request_parser<bhttp::string_body>;

// Sessions carry pointers to these entries from the header read through to the handler, so the
// vector that holds them must not grow or change once the server runs.
struct Route {
    std::string method;
    std::string path;
    Handler handler;
    RouteOptions options;
};

// Each SocketSession keeps a reference to its entry for its whole life, so these too stay put
// after start.
struct SocketRoute {
    std::string path;
    WebSocketHandlers handlers;
    bool gated;
};

// Whether the server still runs, for WebSocket handles the application may keep past it.
struct Liveness {
    // Held by senders while they post to the io context and by stop() while it clears alive, so a
    // post and the change never overlap.
    std::mutex mutex;
    bool alive = true;
};

// A prefix is compared character by character, not by path segment: "/api" matches "/api/x" and
// also "/apix". A path shorter than the pattern simply fails.
bool matches(std::string_view path, const std::string& pattern, bool prefix) {
    return prefix ? path.substr(0, pattern.size()) == pattern : path == pattern;
}

}  // namespace

std::string_view Request::path() const {
    return split_target(target).path;
}
std::string_view Request::query() const {
    return split_target(target).query;
}
// The first of several headers with the same name wins. The view points into this Request and must
// not outlive it; an absent header and one with an empty value look the same.
std::string_view Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_case(key, name)) return value;
    return {};
}

Response Response::text(unsigned status, std::string body) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The body must already be JSON text; nothing here escapes or checks it.
Response Response::json(unsigned status, std::string body) {
    Response response = text(status, std::move(body));
    response.content_type = "application/json";
    return response;
}

struct Server::Impl {
    ServerConfig config;
    std::vector<Route> routes;
    std::vector<SocketRoute> socket_routes;
    std::vector<EmbeddedFile> page_files;
    bool files_gated = true;
    // Admitted HTTP sessions and WebSocket sessions. Atomic because the last reference to a
    // session may be dropped on a pool thread as well as on the io thread.
    std::atomic<size_t> connections{0};
    // Sessions that exist only to send the 503.
    std::atomic<size_t> refusing{0};
    // Shared with every SocketSession, so that it outlasts this object when the application keeps
    // a handle.
    std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
    // Declared before the io context: sessions that the io context destroys last hold strands of
    // the pool.
    std::optional<asio::thread_pool> pool;
    asio::io_context io{1};
    // Created by start(), and declared after the io context so that it is destroyed before it.
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    std::atomic<bool> running{false};
    uint16_t bound_port = 0;
    size_t largest_body = 0;  // of every route's limit and the default

    explicit Impl(ServerConfig c) : config(std::move(c)) {}
    void accept();
    void stop();
};

namespace {

// Copies what the application sees of a parsed request.
Request to_request(bhttp::request<bhttp::string_body>&& parsed, const tcp::socket& socket) {
    Request request;
    request.method = std::string(parsed.method_string());
    request.target = std::string(parsed.target());
    for (const auto& field : parsed) {
        std::string name(field.name_string());
        // Only ASCII letters change: "Content-Type" becomes "content-type". Repeated headers stay
        // separate entries in the order received.
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        request.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    request.body = std::move(parsed.body());
    // The lookup fails if the peer is already gone; the address then stays empty and the port 0,
    // and the request goes on.
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (!ec) {
        request.peer_address = remote.address().to_string();
        request.peer_port = remote.port();
    }
    return request;
}

// The answer of the checks every request passes before routing, if one of them refuses it.
std::optional<Response> refusal(const ServerConfig& config, const Request& request, bool gated) {
    const std::string_view host = request.header("host");
    if (!host_allowed(host, config.host_names))
        return Response::text(403, "This server does not answer to that Host name.\n");
    if (!origin_allowed(request.header("origin"), host, config.origins))
        return Response::text(403, "Requests from other sites' pages are refused.\n");
    // Ungated routes skip only the token and password; the Host and Origin checks above have
    // already applied to them.
    if (!gated) return std::nullopt;
    const GateVerdict verdict = judge_gate(
        config.gate, {request.query(), request.header("cookie"), request.header("authorization")});
    switch (verdict.kind) {
        case GateVerdict::Kind::pass:
            return std::nullopt;
        // The client is sent back to the same path with only the query that judge_gate left over:
        // path "/view" with "a=1" left gives "/view?a=1". HttpOnly keeps page scripts from reading
        // the cookie, and SameSite=Strict keeps browsers from sending it with requests that other
        // sites start.
        case GateVerdict::Kind::set_cookie: {
            Response response = Response::text(303, "");
            std::string location(request.path());
            if (!verdict.query_left.empty()) location += "?" + verdict.query_left;
            response.headers.emplace_back("Location", location);
            response.headers.emplace_back("Set-Cookie", config.gate.cookie_name + "=" +
                                                            config.gate.token +
                                                            "; Path=/; HttpOnly; SameSite=Strict");
            return response;
        }
        // The WWW-Authenticate header is what makes a browser ask its user for a name and
        // password.
        case GateVerdict::Kind::ask_credentials: {
            Response response = Response::text(401, "Credentials needed.\n");
            response.headers.emplace_back("WWW-Authenticate",
                                          "Basic realm=\"lunvex\", charset=\"UTF-8\"");
            return response;
        }
        case GateVerdict::Kind::refuse:
            break;
    }
    return Response::text(403, "Open the link with the token that the server printed.\n");
}

class SocketSession;

// One HTTP connection: read a header, pick the route, read the body within its limit, run the
// handler on the pool, write the answer (whole or piece by piece), and again while kept alive.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The acceptor has already raised the counter that `counted` names; the destructor only gives
    // that place back.
    Session(Server::Impl& server, tcp::socket socket, bool counted)
        : server_(server), stream_(std::move(socket)), counted_(counted) {}
    // Runs when no pending operation or posted task holds the session any more. A callback that
    // returns without starting another one therefore ends the connection.
    ~Session() {
        if (counted_)
            server_.connections.fetch_sub(1);
        else
            server_.refusing.fetch_sub(1);
    }
    // An uncounted session answers without reading the request. Both branches call
    // shared_from_this(), so a shared_ptr must already own the object.
    void start() { counted_ ? read_header() : send_error(503, "Too many connections.\n"); }

private:
    void read_header();
    void on_header(beast::error_code ec);
    void on_body(beast::error_code ec, const Route* route);
    void run_handler(const Route* route, Request request, bool keep_alive);
    void send(Response response, bool keep_alive);
    // Always closes afterwards: after an error, part of the request may be unread, and the start
    // of the next one could not be found.
    void send_error(unsigned status, std::string text) {
        send(Response::text(status, std::move(text)), false);
    }
    void after_write(beast::error_code ec, bool keep_alive);
    void upgrade(const SocketRoute& route);
    // The streamed body: two pieces, one being sent while the next is produced.
    void stream_body(Response response, bool keep_alive);
    void produce(size_t index);
    void on_produced(size_t index, bool more, bool ok);
    void write_ready();
    void on_piece_written(beast::error_code ec, bool more);
    template <class Message>
    void prepare(Message& message, const Response& response, bool keep);

    Server::Impl& server_;
    beast::tcp_stream stream_;
    // Kept from one request to the next, since a read may already have taken in bytes of the
    // request that follows.
    beast::flat_buffer buffer_;
    // A parser handles a single message, so each request gets a new one.
    std::optional<Parser> parser_;
    bool counted_;
    // Set once the connection is finished or handed to a SocketSession; results that arrive later
    // from the pool are then dropped.
    bool closed_ = false;
    // streaming state, io thread only but for the piece the pool fills
    BodyProducer producer_;
    // Used in turn. The pool owns a piece from produce() until on_produced(), the io thread from
    // then until its write has ended.
    std::array<std::vector<char>, 2> pieces_;
    // Index of a filled piece that waits for the socket, empty when there is none.
    std::optional<size_t> ready_;
    bool ready_more_ = false;
    // Covers the write of the header as well as that of each piece.
    bool writing_ = false;
    bool stream_keep_alive_ = false;
    std::unique_ptr<bhttp::response<bhttp::buffer_body>> stream_response_;
    // Refers to *stream_response_, so it has to be destroyed first, both here by member order and
    // in on_piece_written().
    std::unique_ptr<bhttp::response_serializer<bhttp::buffer_body>> serializer_;
    std::shared_ptr<void> held_;  // keeps a whole answer alive while it is written
};

// One WebSocket connection after the upgrade.
class SocketSession : public WebSocket, public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(Server::Impl& server, beast::tcp_stream stream, const SocketRoute& route)
        : server_(server),
          socket_(std::move(stream)),
          route_(route),
          strand_(asio::make_strand(*server.pool)),
          liveness_(server.liveness) {}
    // Gives back the place that Session::upgrade() took.
    ~SocketSession() override { server_.connections.fetch_sub(1); }
    void accept(bhttp::request<bhttp::string_body> upgrade_request, Request request);
    void send(std::string message, bool binary) override;
    void close() override;

private:
    void read();
    void enqueue(std::string message, bool binary);
    void write_next();
    void closed();

    Server::Impl& server_;
    websocket::stream<beast::tcp_stream> socket_;
    const SocketRoute& route_;
    // Runs this socket's handlers one after another in the order posted, on whichever pool thread
    // is free.
    asio::strand<asio::thread_pool::executor_type> strand_;
    std::shared_ptr<Liveness> liveness_;
    beast::flat_buffer buffer_;
    std::deque<std::pair<std::string, bool>> queue_;
    // The write reads straight from this string, so it must stay unchanged until the write
    // completes.
    std::pair<std::string, bool> in_flight_;
    bool writing_ = false;
    // No more sends or closes are started once this is set. Like the other flags here, it is
    // touched only on the io thread and needs no lock.
    bool ended_ = false;
    bool close_after_write_ = false;
};

void Session::read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(server_.config.limits.header_bytes));
    // The route is unknown until the header is parsed, so the parser starts with the most that any
    // route allows; on_header() then lowers the limit to the route's own.
    parser_->body_limit(server_.largest_body);
    // Also bounds the wait for the next request on a connection that was kept alive.
    stream_.expires_after(server_.config.limits.idle_timeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
}

void Session::on_header(beast::error_code ec) {
    // Needed before an upgrade too: the WebSocket stream has its own timeouts, which must not run
    // beside those of the TCP stream.
    stream_.expires_never();
    if (ec == bhttp::error::header_limit) return send_error(431, "Request header too large.\n");
    if (ec == bhttp::error::body_limit) return send_error(413, "Request body too large.\n");
    // The client has left or stayed silent too long, so there is nobody to answer. Returning drops
    // the last reference and closes the socket.
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
        return;
    if (ec) return send_error(400, "Malformed request.\n");
    const auto& header = parser_->get();
    const std::string_view target(header.target().data(), header.target().size());
    const std::string_view path = split_target(target).path;
    // Upgrades look only at the WebSocket paths, by exact match; an ordinary route of the same
    // path does not help them.
    if (websocket::is_upgrade(header)) {
        for (const auto& route : server_.socket_routes)
            if (route.path == path) return upgrade(route);
        return send_error(404, "No WebSocket here.\n");
    }
    // Staying null is no error yet. The body is still read, so that the connection can be kept,
    // and on_body() then chooses between a page file, 404 and 405.
    const Route* route = nullptr;
    for (const auto& candidate : server_.routes)
        if (std::string_view(candidate.method) ==
                std::string_view(header.method_string().data(), header.method_string().size()) &&
            matches(path, candidate.path, candidate.options.prefix)) {
            route = &candidate;
            break;
        }
    // With a default of 65536 and a route limit of 1000, a declared length of 2000 gets past the
    // parser but is refused below, before any of the body is awaited.
    const size_t limit = route && route->options.body_bytes ? *route->options.body_bytes
                                                            : server_.config.limits.body_bytes;
    // The parser judged a declared length against the largest limit of all; this route's own
    // applies from here (to a chunked body as it arrives).
    if (const auto length = parser_->content_length(); length && *length > limit)
        return send_error(413, "Request body too large.\n");
    parser_->body_limit(limit);
    stream_.expires_after(server_.config.limits.idle_timeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this(), route](beast::error_code e, size_t) {
                          self->on_body(e, route);
                      });
}

void Session::on_body(beast::error_code ec, const Route* route) {
    // No stream deadline runs while the handler works; send() sets a new one for the answer.
    stream_.expires_never();
    if (ec == bhttp::error::body_limit) return send_error(413, "Request body too large.\n");
    if (ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == bhttp::error::end_of_stream)
        return;
    if (ec) return send_error(400, "Malformed request.\n");
    // Read before release(), which moves the message out of the parser.
    const bool keep_alive = parser_->get().keep_alive();
    Request request = to_request(parser_->release(), stream_.socket());
    // A path without a route falls under the files' gate, so when that is on, a caller without
    // access gets the gate's answer and not a 404 or 405.
    const bool gated = route ? route->options.gated : server_.files_gated;
    if (auto refused = refusal(server_.config, request, gated))
        return send(std::move(*refused), keep_alive);
    if (route) return run_handler(route, std::move(request), keep_alive);
    const std::string_view path = request.path();
    // Reached only when no route matched, so a GET route hides a page file of the same path.
    if (request.method == "GET")
        if (const EmbeddedFile* file = find_embedded(server_.page_files, path)) {
            Response response = Response::text(200, std::string(file->bytes));
            response.content_type = std::string(file->content_type);
            return send(std::move(response), keep_alive);
        }
    // Collects the methods of the routes that match the path. With GET and PUT on "/status", a
    // DELETE gets 405 and "Allow: GET, PUT"; an empty list means that the path is unknown.
    std::string allowed;
    for (const auto& candidate : server_.routes)
        if (matches(path, candidate.path, candidate.options.prefix))
            allowed += (allowed.empty() ? "" : ", ") + candidate.method;
    if (allowed.empty()) return send(Response::text(404, "Not found.\n"), keep_alive);
    Response response = Response::text(405, "Method not allowed.\n");
    response.headers.emplace_back("Allow", allowed);
    send(std::move(response), keep_alive);
}

void Session::run_handler(const Route* route, Request request, bool keep_alive) {
    // The next request is not read until this one is answered, so answers leave in the order of
    // the requests even when a client sends several at once.
    asio::post(*server_.pool, [self = shared_from_this(), route, keep_alive,
                               request = std::move(request)]() {
        Response response;
        // No exception may escape a pool task, so whatever the handler throws becomes a 500.
        try {
            response = route->handler(request);
        } catch (const std::exception& error) {
            response = Response::text(500, std::string("Server fault: ") + error.what() + "\n");
        } catch (...) {
            response = Response::text(500, "Server fault.\n");
        }
        // Back to the io thread, which alone touches the stream and the session's state.
        asio::post(self->server_.io, [self, keep_alive, response = std::move(response)]() mutable {
            self->send(std::move(response), keep_alive);
        });
    });
}

template <class Message>
void Session::prepare(Message& message, const Response& response, bool keep_alive) {
    message.result(response.status);
    message.set(bhttp::field::content_type, response.content_type);
    message.set("X-Content-Type-Options", "nosniff");
    // insert() adds where set() would replace, so two Set-Cookie entries both reach the client.
    for (const auto& [name, value] : response.headers) message.insert(name, value);
    message.keep_alive(keep_alive);
}

void Session::send(Response response, bool keep_alive) {
    if (closed_) return;
    if (response.stream) return stream_body(std::move(response), keep_alive);
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>();
    prepare(*message, response, keep_alive);
    message->body() = std::move(response.body);
    // Derives Content-Length from the body, so it has to follow the move of the body into the
    // message.
    message->prepare_payload();
    // async_write only refers to the message; after_write() lets go of it.
    held_ = message;
    stream_.expires_after(server_.config.limits.write_timeout);
    bhttp::async_write(stream_, *message,
                       [self = shared_from_this(), keep_alive](beast::error_code ec, size_t) {
                           self->after_write(ec, keep_alive);
                       });
}

// Whole and streamed answers both end here, either closing the connection or starting the next
// request.
void Session::after_write(beast::error_code ec, bool keep_alive) {
    held_.reset();
    stream_.expires_never();
    if (ec || !keep_alive) {
        closed_ = true;
        beast::error_code ignored;
        // Tells the client that the answer is complete; the socket itself closes with the session.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    read_header();
}

// Sends the header while the pool fills the first piece. From then on, writing and producing
// overlap, and write_ready() joins the two.
void Session::stream_body(Response response, bool keep_alive) {
    producer_ = std::move(response.stream);
    stream_keep_alive_ = keep_alive;
    stream_response_ = std::make_unique<bhttp::response<bhttp::buffer_body>>();
    prepare(*stream_response_, response, keep_alive);
    // With a length given, the producer has to deliver exactly that many bytes, as nothing here
    // counts them.
    if (response.stream_length)
        stream_response_->content_length(*response.stream_length);
    else
        stream_response_->chunked(true);
    stream_response_->body().data = nullptr;
    stream_response_->body().more = true;
    serializer_ =
        std::make_unique<bhttp::response_serializer<bhttp::buffer_body>>(*stream_response_);
    // Set before the first piece can arrive: one that is ready during the header write waits in
    // ready_ and does not start a second write.
    writing_ = true;
    produce(0);
    stream_.expires_after(server_.config.limits.write_timeout);
    bhttp::async_write_header(stream_, *serializer_,
                              [self = shared_from_this()](beast::error_code ec, size_t) {
                                  self->on_piece_written(ec, true);
                              });
}

// One call is outstanding at most, because the next is made only after the previous piece was
// taken up for writing. The producer therefore never runs twice at once and needs no lock of its
// own.
void Session::produce(size_t index) {
    asio::post(*server_.pool, [self = shared_from_this(), index]() {
        bool more = false;
        bool ok = true;
        try {
            self->pieces_[index].clear();
            more = self->producer_(self->pieces_[index]);
        } catch (...) {
            ok = false;
        }
        asio::post(self->server_.io,
                   [self, index, more, ok]() { self->on_produced(index, more, ok); });
    });
}

void Session::on_produced(size_t index, bool more, bool ok) {
    if (closed_) return;
    // The header is already on its way, so a 500 is no longer possible; closing early is the only
    // sign left to give.
    if (!ok) {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().close(ignored);
        return;
    }
    ready_ = index;
    ready_more_ = more;
    write_ready();
}

// Called when a piece is ready and when a write ends; whichever comes second starts the next
// write.
void Session::write_ready() {
    if (writing_ || !ready_) return;
    const size_t index = *ready_;
    const bool more = ready_more_;
    ready_.reset();
    auto& body = stream_response_->body();
    body.data = pieces_[index].data();
    body.size = pieces_[index].size();
    body.more = more;
    writing_ = true;
    // The other piece is free, since no write was running: while 0 is sent 1 is filled, then 0
    // again.
    if (more) produce(1 - index);
    stream_.expires_after(server_.config.limits.write_timeout);
    bhttp::async_write(stream_, *serializer_,
                       [self = shared_from_this(), more](beast::error_code ec, size_t) {
                           self->on_piece_written(ec, more);
                       });
}

void Session::on_piece_written(beast::error_code ec, bool more) {
    writing_ = false;
    // Not a failure: the serializer has used up the piece and asks for the next.
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().close(ignored);
        return;
    }
    // Does nothing if the next piece is still being filled; on_produced() then carries on.
    if (more) return write_ready();
    serializer_.reset();
    stream_response_.reset();
    // Frees what the producer captured before the next request is read.
    producer_ = nullptr;
    after_write(ec, stream_keep_alive_);
}

void Session::upgrade(const SocketRoute& route) {
    // The body of an upgrade request is empty; the parser holds the whole request now.
    auto parsed = parser_->release();
    // Works on a copy, because to_request() empties its argument and the handshake still needs the
    // original.
    Request request = to_request(bhttp::request<bhttp::string_body>(parsed), stream_.socket());
    if (auto refused = refusal(server_.config, request, route.gated))
        return send(std::move(*refused), false);
    // The WebSocket session takes over this connection's place in the count.
    server_.connections.fetch_add(1);
    // stream_ is moved away on the next line, so this session must not use it again.
    closed_ = true;
    auto socket = std::make_shared<SocketSession>(server_, std::move(stream_), route);
    socket->accept(std::move(parsed), std::move(request));
}

void SocketSession::accept(bhttp::request<bhttp::string_body> upgrade_request, Request request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = server_.config.limits.idle_timeout;
    // A quiet client that still answers pings is not taken for a dead one.
    timeouts.keep_alive_pings = true;
    socket_.set_option(timeouts);
    socket_.read_message_max(server_.config.limits.body_bytes);
    socket_.async_accept(upgrade_request, [self = shared_from_this(),
                                           request = std::move(request)](beast::error_code ec) {
        if (ec) return;
        // Posted before the first read, so the strand runs `open` ahead of any message. After a
        // failed handshake no handler is called at all.
        asio::post(self->strand_, [self, request]() {
            if (self->route_.handlers.open) self->route_.handlers.open(self, request);
        });
        self->read();
    });
}

void SocketSession::read() {
    socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->closed();
        // Copied out before consume() empties the buffer for the next message.
        std::string message = beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        const bool binary = self->socket_.got_binary();
        asio::post(self->strand_, [self, message = std::move(message), binary]() mutable {
            if (self->route_.handlers.message)
                self->route_.handlers.message(self, std::move(message), binary);
        });
        // The next read does not wait for the handler; the strand keeps the messages in order.
        self->read();
    });
}

// A failed read and a failed write may both arrive here; ended_ lets only the first one notify the
// application.
void SocketSession::closed() {
    if (ended_) return;
    ended_ = true;
    asio::post(strand_, [self = shared_from_this()]() {
        if (self->route_.handlers.closed) self->route_.handlers.closed(self);
    });
}

void SocketSession::send(std::string message, bool binary) {
    // The lock is kept until the post is made, so stop() cannot mark the server as ended between
    // the check and the use of server_.io.
    const std::lock_guard lock(liveness_->mutex);
    if (!liveness_->alive) return;
    asio::post(server_.io, [self = shared_from_this(), message = std::move(message),
                            binary]() mutable { self->enqueue(std::move(message), binary); });
}

void SocketSession::close() {
    const std::lock_guard lock(liveness_->mutex);
    if (!liveness_->alive) return;
    asio::post(server_.io, [self = shared_from_this()]() {
        if (self->ended_) return;
        // One write at a time: a close waits for the message being sent.
        if (self->writing_) {
            self->close_after_write_ = true;
            return;
        }
        // Set before the closing handshake, so later messages are dropped, and the read that ends
        // with it does not call the `closed` handler.
        self->ended_ = true;
        self->socket_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
    });
}

void SocketSession::enqueue(std::string message, bool binary) {
    if (ended_) return;
    // With a limit of 2, A being sent and B and C waiting, a new D replaces C, and the client gets
    // A, B, D. A limit of 0 counts as 1, so back() is never called on an empty queue.
    if (queue_.size() >= std::max<size_t>(server_.config.limits.websocket_queue, 1))
        queue_.back() = {std::move(message), binary};
    else
        queue_.emplace_back(std::move(message), binary);
    write_next();
}

// A WebSocket stream allows one write at a time. Taking the message out of the queue first means
// that enqueue() can never replace the one being sent.
void SocketSession::write_next() {
    if (writing_ || queue_.empty() || ended_) return;
    in_flight_ = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    socket_.binary(in_flight_.second);
    socket_.async_write(asio::buffer(in_flight_.first),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                            self->writing_ = false;
                            if (ec) return self->closed();
                            // A waiting close goes ahead of messages still queued, which are then
                            // not sent.
                            if (self->close_after_write_) {
                                self->close_after_write_ = false;
                                return self->close();
                            }
                            self->write_next();
                        });
}

}  // namespace

void Server::Impl::accept() {
    acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Returning without another accept() ends the loop; other errors cost only the one
        // connection.
        if (ec == asio::error::operation_aborted || !running) return;
        if (!ec) {
            beast::error_code ignored;
            // Sends small pieces at once instead of holding them back to fill a packet.
            socket.set_option(tcp::no_delay(true), ignored);
            const size_t limit = config.limits.max_connections;
            // fetch_add returns the count before this connection: with a limit of 64 the 64th sees
            // 63 and is admitted, the 65th sees 64, takes its addition back and is refused.
            if (connections.fetch_add(1) < limit) {
                std::make_shared<Session>(*this, std::move(socket), true)->start();
            } else {
                connections.fetch_sub(1);
                // A few refusals are answered in words; past that the socket is just closed.
                if (refusing.fetch_add(1) < limit)
                    std::make_shared<Session>(*this, std::move(socket), false)->start();
                else
                    refusing.fetch_sub(1);
            }
        }
        accept();
    });
}

void Server::Impl::stop() {
    // Only the first call after start() does the work; on a server that never started it does
    // nothing. A handler must not call it, since it waits for running handlers to finish.
    if (!running.exchange(false)) return;
    {
        // Released before the join below: the io thread may itself be waiting for this mutex in
        // SocketSession::close(), and holding it would block both.
        const std::lock_guard lock(liveness->mutex);
        liveness->alive = false;
    }
    io.stop();
    // The io thread goes first, so that nothing there hands new work to the pool or touches the
    // acceptor while they are wound up.
    if (thread.joinable()) thread.join();
    // Handlers still running finish; what they post to the stopped io context never runs and
    // goes with it.
    pool->join();
    acceptor.reset();
}

std::string machine_host_name() {
    beast::error_code ec;
    std::string name = asio::ip::host_name(ec);
    return ec ? std::string{} : name;
}

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
// Destroying a std::thread that is still joinable would terminate the program.
Server::~Server() {
    stop();
}

void Server::route(std::string method, std::string path, Handler handler, RouteOptions options) {
    impl_->routes.push_back({std::move(method), std::move(path), std::move(handler), options});
}

// A second call replaces the earlier list and its gate setting.
void Server::files(std::span<const EmbeddedFile> files, bool gated) {
    impl_->page_files.assign(files.begin(), files.end());
    impl_->files_gated = gated;
}

void Server::websocket(std::string path, WebSocketHandlers handlers, bool gated) {
    impl_->socket_routes.push_back({std::move(path), std::move(handlers), gated});
}

void Server::start() {
    Impl& impl = *impl_;
    const std::string where = impl.config.address + " port " + std::to_string(impl.config.port);
    beast::error_code ec;
    const auto address = asio::ip::make_address(impl.config.address, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + impl.config.address + ": not an address");
    const tcp::endpoint endpoint(address, impl.config.port);
    impl.acceptor.emplace(impl.io);
    impl.acceptor->open(endpoint.protocol(), ec);
    // On POSIX systems this lets a restarted server bind its port again while old connections
    // linger. Each step runs only if the one before succeeded, so ec keeps the first failure.
    if (!ec) impl.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl.acceptor->bind(endpoint, ec);
    if (!ec) impl.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        // Nothing else has been started yet, so after the throw stop() has nothing to undo.
        impl.acceptor.reset();
        throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    }
    // Asked of the socket, since with port 0 the system picks the number.
    impl.bound_port = impl.acceptor->local_endpoint().port();
    impl.largest_body = impl.config.limits.body_bytes;
    // A default of 65536 and routes with 1000 and 1048576 give 1048576; a route without a limit
    // counts as 0 and changes nothing.
    for (const auto& route : impl.routes)
        impl.largest_body = std::max(impl.largest_body, route.options.body_bytes.value_or(0));
    // A pool without threads would never run a handler.
    impl.pool.emplace(std::max<size_t>(impl.config.limits.handler_threads, 1));
    // Has to precede the first accept, whose callback gives up when it finds this false.
    impl.running = true;
    // Queued before the thread starts, because run() returns at once when the io context has no
    // work.
    impl.accept();
    impl.thread = std::thread([&impl]() { impl.io.run(); });
}

uint16_t Server::port() const {
    return impl_->bound_port;
}

void Server::stop() {
    impl_->stop();
}

}  // namespace lunvex::http
