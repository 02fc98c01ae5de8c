// The HTTP server on loopback with a client of the test's own: routing and its refusals, the
// limits (header, body, connections, silence), the checks before routing, streamed bodies, a
// client leaving mid-body, and WebSockets with their bounded queue.
#include "http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace lunvex::http;
using namespace std::chrono_literals;

// Each test registers its handlers or pages, starts a server, asks it for its port and then
// compares the answers to requests sent over loopback. The request bytes are mostly built by get()
// and put() and exchanged through the blocking Client, while small_config() sets limits low enough
// to be reached quickly. For streamed bodies, counting_stream() produces on the server's side what
// expected_stream() computes on the test's side. What a handler shares with its test goes through
// a shared future, an atomic counter or a mutex.
std::span<const EmbeddedFile> test_pages();

namespace {

// A blocking client connection to the server under test.
struct Client {
    // Declared before the socket, which is built on this context and has to be destroyed before
    // it.
    asio::io_context io;
    tcp::socket socket{io};
    // Kept between reads, because bytes that arrive beyond one response belong to the next one on
    // the same connection.
    beast::flat_buffer buffer;

    explicit Client(uint16_t port) { socket.connect({asio::ip::make_address("127.0.0.1"), port}); }

    void write(const std::string& bytes) { asio::write(socket, asio::buffer(bytes)); }

    bhttp::response<bhttp::string_body> read() {
        bhttp::response_parser<bhttp::string_body> parser;
        // Raised above the parser's default, so that a large streamed body is not cut off by the
        // client's own limit.
        parser.body_limit(512 * 1024 * 1024);
        bhttp::read(socket, buffer, parser);
        return parser.release();
    }

    // For one request and its answer; a test that has to act between the two calls write() and
    // read() itself.
    bhttp::response<bhttp::string_body> ask(const std::string& bytes) {
        write(bytes);
        return read();
    }

    // Whether the server has closed the connection (waits for it, within a generous bound).
    bool closed_by_server() {
        socket.non_blocking(false);
        std::array<char, 64> scratch{};
        beast::error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Bytes that still arrive are read and dropped; only an error, the end of the stream
            // included, counts as closed.
            socket.read_some(asio::buffer(scratch), ec);
            if (ec) return true;
        }
        return false;
    }
};

// `extra` has to consist of whole header lines, each with its own \r\n, because the \r\n added
// after it ends the header. The Host line is needed to get past the host check.
std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The length is taken from the body, so the server knows where the request ends; the body itself
// goes out as given, without escaping.
std::string put(const std::string& target, const std::string& body) {
    return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
           "application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The tests depend on these numbers: a 2000-byte header line exceeds 1024, a 300-byte body exceeds
// 256, and four held clients use up the connections. A test that needs a longer silence raises
// idle_timeout in its own copy.
ServerConfig small_config() {
    ServerConfig config;
    config.limits.header_bytes = 1024;
    config.limits.body_bytes = 256;
    config.limits.idle_timeout = 500ms;
    config.limits.max_connections = 4;
    return config;
}

}  // namespace

TEST(HttpServer, RoutesByMethodAndPathOnOneKeptConnection) {
    Server server(small_config());
    // With `prefix` set, the route answers for every path that begins with /api/, such as
    // /api/v1/x.
    server.route("GET", "/api/",
                 [](const Request& r) {
                     return Response::text(
                         200, "get " + std::string(r.path()) + " " + std::string(r.query()));
                 },
                 {.body_bytes = std::nullopt, .prefix = true});
    server.route("PUT", "/api/", [](const Request& r) { return Response::text(200, r.body); },
                 {.body_bytes = std::nullopt, .prefix = true});
    server.start();
    Client client(server.port());
    auto answer = client.ask(get("/api/v1/x?a=1"));
    EXPECT_EQ(answer.result_int(), 200);
    EXPECT_EQ(answer.body(), "get /api/v1/x a=1");
    EXPECT_EQ(client.ask(put("/api/v1/x", "Duration=2")).body(), "Duration=2");
    EXPECT_EQ(client.ask(get("/nowhere")).result_int(), 404);
    // The path belongs to two routes but to neither under this method, hence 405 and an Allow
    // header naming both methods, where the unknown path above got 404. The same client asks
    // throughout, so a refusal must not close the connection.
    answer = client.ask("DELETE /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(answer.result_int(), 405);
    EXPECT_EQ(answer[bhttp::field::allow], "GET, PUT");
}

TEST(HttpServer, RefusesOversizedHeadersAndBodiesAndHonoursARoutesOwnLimit) {
    Server server(small_config());
    const auto echo = [](const Request& r) { return Response::text(200, r.body); };
    server.route("PUT", "/small", echo);
    server.route("PUT", "/large", echo, {.body_bytes = 4096, .prefix = false});
    server.start();
    // No route exists for /x, yet the answer is 431 and not 404: the header limit applies before
    // routing. Each case uses a new connection, so none depends on what a refusal leaves behind.
    EXPECT_EQ(Client(server.port())
                  .ask(get("/x", "X-Pad: " + std::string(2000, 'a') + "\r\n"))
                  .result_int(),
              431);
    EXPECT_EQ(Client(server.port()).ask(put("/small", std::string(300, 'a'))).result_int(), 413);
    // 3000 bytes exceed the server's 256 but fit this route's own 4096, and the echo shows that
    // all of them reached the handler.
    EXPECT_EQ(Client(server.port()).ask(put("/large", std::string(3000, 'a'))).body().size(),
              3000u);
    EXPECT_EQ(Client(server.port()).ask("GARBAGE\r\n\r\n").result_int(), 400);
}

TEST(HttpServer, ChecksHostOriginAndTheGateBeforeRouting) {
    ServerConfig config = small_config();
    config.gate.token = "t0k3n";
    Server server(config);
    server.route("GET", "/page", [](const Request&) { return Response::text(200, "page"); });
    // `gated = false` lifts only the token gate; the Host and Origin checks below still refuse
    // this route with 403.
    server.route("GET", "/open", [](const Request&) { return Response::text(200, "open"); },
                 {.body_bytes = std::nullopt, .prefix = false, .gated = false});
    server.start();
    Client client(server.port());
    EXPECT_EQ(client.ask("GET /open HTTP/1.1\r\nHost: evil.example\r\n\r\n").result_int(), 403);
    EXPECT_EQ(client.ask(get("/open", "Origin: http://evil.example\r\n")).result_int(), 403);
    EXPECT_EQ(client.ask(get("/open")).body(), "open");
    EXPECT_EQ(client.ask(get("/page")).result_int(), 403);
    // The right token in the query is answered with a redirect to the same page without it, so
    // /page?token=t0k3n&z=1 becomes /page?z=1 and the token moves into a cookie.
    const auto link = client.ask(get("/page?token=t0k3n&z=1"));
    EXPECT_EQ(link.result_int(), 303);
    EXPECT_EQ(link[bhttp::field::location], "/page?z=1");
    EXPECT_NE(link[bhttp::field::set_cookie].find("lunvex_token=t0k3n;"), std::string::npos);
    // HttpOnly keeps page scripts from reading the token.
    EXPECT_NE(link[bhttp::field::set_cookie].find("HttpOnly"), std::string::npos);
    // Client stores no cookies, so the test sends back by hand what a browser would.
    EXPECT_EQ(client.ask(get("/page", "Cookie: lunvex_token=t0k3n\r\n")).body(), "page");
}

TEST(HttpServer, AsksForBasicCredentials) {
    ServerConfig config = small_config();
    config.gate.user = "observer";
    config.gate.password = "pw";
    Server server(config);
    server.route("GET", "/page", [](const Request&) { return Response::text(200, "page"); });
    server.start();
    Client client(server.port());
    const auto challenge = client.ask(get("/page"));
    EXPECT_EQ(challenge.result_int(), 401);
    // A browser needs the scheme named here before it can ask for a password; the text after it is
    // left open.
    EXPECT_EQ(challenge[bhttp::field::www_authenticate].substr(0, 6), "Basic ");
    // "observer:pw"
    EXPECT_EQ(client.ask(get("/page", "Authorization: Basic b2JzZXJ2ZXI6cHc=\r\n")).body(), "page");
}

TEST(HttpServer, ClosesASilentClientWhileServingOthersAndABlockedHandlerHoldsUpNoOne) {
    Server server(small_config());
    std::promise<void> release;
    // A shared future can be copied into the handler, and each copy waits for the same promise.
    auto released = release.get_future().share();
    server.route("GET", "/wait", [released](const Request&) {
        // Bounded, so that the handler ends even if the release never comes.
        released.wait_for(30s);
        return Response::text(200, "waited");
    });
    server.route("GET", "/now", [](const Request&) { return Response::text(200, "now"); });
    server.start();
    Client silent(server.port());
    // The text stops inside a header name, so there is no complete request to answer and only the
    // idle limit of 500 ms can end this connection.
    silent.write("GET /now HTTP/1.1\r\nHo");  // and never more
    Client waiting(server.port());
    // Written without reading, so that the test can go on while the handler blocks.
    waiting.write(get("/wait"));
    EXPECT_EQ(Client(server.port()).ask(get("/now")).body(), "now");
    // The /wait handler is still blocked while the silent client is timed out, and its answer
    // arrives further down: a client waiting for its handler must not be taken for a silent one.
    EXPECT_TRUE(silent.closed_by_server());
    release.set_value();
    EXPECT_EQ(waiting.read().body(), "waited");
}

TEST(HttpServer, AnswersConnectionsBeyondTheLimitWith503) {
    Server server(small_config());
    server.route("GET", "/now", [](const Request&) { return Response::text(200, "now"); });
    server.start();
    // Held by pointer, because a Client contains an io_context and can be neither copied nor
    // moved.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Client>(server.port()));
        // The answer proves that the server has taken the connection; connect() alone can succeed
        // while it still waits in the listen queue.
        EXPECT_EQ(held.back()->ask(get("/now")).result_int(), 200);
    }
    EXPECT_EQ(Client(server.port()).ask(get("/now")).result_int(), 503);
    held.pop_back();
    // The freed place is taken again once the server has seen the close.
    bool served = false;
    // Up to 200 tries, 20 ms apart, because the server notices the close in its own time. Each
    // Client here lives for one statement, so a failed try does not keep a place occupied.
    for (int attempt = 0; attempt < 200 && !served; ++attempt) {
        served = Client(server.port()).ask(get("/now")).result_int() == 200;
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

namespace {

// A body of `pieces` pieces of `size` bytes, each byte telling its piece and place.
Response counting_stream(size_t pieces, size_t size, bool with_length,
                         std::shared_ptr<std::atomic<size_t>> produced) {
    Response response;
    response.content_type = "application/octet-stream";
    // Without a length the end of the body cannot be announced ahead, and it goes out chunked.
    if (with_length) response.stream_length = pieces * size;
    // Shared, because the counter has to outlive this function and stay the same one if the stream
    // function is copied.
    auto next = std::make_shared<size_t>(0);
    response.stream = [=](std::vector<char>& piece) {
        piece.resize(size);
        // Byte i of piece p is (p * 7 + i) modulo 256. Piece 2 therefore starts with 14 where
        // piece 1 starts with 7, so a lost, doubled or swapped neighbour shows up in the
        // comparison.
        for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((*next * 7 + i) & 0xFF);
        ++*next;
        ++*produced;
        // Tells whether more follows the piece just filled: three pieces give true, true, false.
        // The last piece is thus delivered together with false.
        return *next < pieces;
    };
    return response;
}

// Has to use the same formula as counting_stream(); a change to one needs the same change in the
// other.
std::string expected_stream(size_t pieces, size_t size) {
    std::string bytes;
    for (size_t p = 0; p < pieces; ++p)
        for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>((p * 7 + i) & 0xFF));
    return bytes;
}

}  // namespace

TEST(HttpServer, StreamsABodyPieceByPieceWithALengthOrChunked) {
    // The idle time starts once the last piece is handed to the system, which may hold all 4 MB
    // (Wine does) while this client still reads them: a short one would close the kept
    // connection before the second request on a slow machine.
    ServerConfig config = small_config();
    config.limits.idle_timeout = 30s;
    Server server(config);
    auto produced = std::make_shared<std::atomic<size_t>>(0);
    server.route("GET", "/sized",
                 [=](const Request&) { return counting_stream(40, 100'000, true, produced); });
    server.route("GET", "/chunked",
                 [=](const Request&) { return counting_stream(3, 1000, false, produced); });
    server.start();
    Client client(server.port());
    const auto sized = client.ask(get("/sized"));
    EXPECT_EQ(sized[bhttp::field::content_length], "4000000");
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 4 MB bodies on a mismatch.
    EXPECT_TRUE(sized.body() == expected_stream(40, 100'000));
    // Asked on the same connection, so it also fails if the sized body ended too early or too
    // late.
    const auto chunked = client.ask(get("/chunked"));
    EXPECT_TRUE(chunked.chunked());
    EXPECT_TRUE(chunked.body() == expected_stream(3, 1000));
}

TEST(HttpServer, SurvivesAClientThatLeavesMidBodyAndStopsProducing) {
    Server server(small_config());
    auto produced = std::make_shared<std::atomic<size_t>>(0);
    // 100000 pieces of 1 MB make about 105 GB, too much to be finished during the test, so
    // production can only end because the client left.
    server.route("GET", "/big",
                 [=](const Request&) { return counting_stream(100'000, 1 << 20, true, produced); });
    server.route("GET", "/now", [](const Request&) { return Response::text(200, "now"); });
    server.start();
    {
        Client leaving(server.port());
        leaving.write(get("/big"));
        std::array<char, 65536> some{};
        // Reading 64 KB first makes sure the body is under way; the end of the scope then closes
        // the socket with the rest unread.
        asio::read(leaving.socket, asio::buffer(some));
    }
    EXPECT_EQ(Client(server.port()).ask(get("/now")).body(), "now");
    // The producer stops soon after the client left: far fewer than the 100000 pieces.
    size_t last = 0;
    // Production counts as stopped when two looks 50 ms apart show the same count above zero;
    // after 100 looks, about 5 s, the loop gives up and the limit below decides.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(50ms);
        if (produced->load() == last && last > 0) break;
        last = produced->load();
    }
    EXPECT_LT(produced->load(), 1000u);
}

TEST(HttpServer, WebSocketEchoesAndItsQueueKeepsTheNewestMessage) {
    Server server(small_config());
    std::mutex mutex;
    std::condition_variable opened_cv;
    std::shared_ptr<WebSocket> opened;
    WebSocketHandlers handlers;
    handlers.open = [&](const std::shared_ptr<WebSocket>& socket, const Request&) {
        const std::lock_guard lock(mutex);
        // Keeping the pointer lets the test send on its own, outside of any handler.
        opened = socket;
        opened_cv.notify_all();
    };
    handlers.message = [](const std::shared_ptr<WebSocket>& socket, std::string text, bool) {
        socket->send("echo " + text, false);
    };
    server.websocket("/live", handlers);
    server.start();

    asio::io_context io;
    beast::websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
    ws.handshake("127.0.0.1", "/live");
    ws.write(asio::buffer(std::string("hello")));
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "echo hello");
    {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting, so a notification that came earlier, during the
        // handshake, is not missed.
        ASSERT_TRUE(opened_cv.wait_for(lock, 20s, [&] { return opened != nullptr; }));
    }
    // 40 messages of 1 MB while the client reads nothing: the socket buffers take a few, the
    // queue keeps two, and the last one sent always arrives (a client that never gets it ends
    // the read when the bound passes, by closing its socket).
    constexpr int count = 40;
    for (int i = 0; i < count; ++i) {
        std::string message(1 << 20, 'x');
        // The first four characters become the message's number, 1000 to 1039; counting from 1000
        // keeps it at four digits.
        message.replace(0, 4, std::to_string(1000 + i));
        // Nobody reads during this loop, so send() has to return without waiting for the client,
        // or the test would hang here.
        opened->send(std::move(message), true);
    }
    // ws.read() has no time limit of its own, so it runs in a second thread and this one can watch
    // the clock.
    auto reading = std::async(std::launch::async, [&] {
        int received = 0;
        for (int i = 0; i < count; ++i) {
            // read() appends to the buffer, and without clearing it the first four characters
            // would stay those of an older message.
            buffer.clear();
            beast::error_code ec;
            ws.read(buffer, ec);
            if (ec) return -1;
            ++received;
            // Number 1039 is the newest message; its arrival ends the reading and returns how many
            // messages came through.
            if (beast::buffers_to_string(buffer.data()).substr(0, 4) ==
                std::to_string(1000 + count - 1))
                return received;
        }
        return -1;
    });
    if (reading.wait_for(30s) != std::future_status::ready) ws.next_layer().close();
    const int received = reading.get();
    EXPECT_GT(received, 0) << "the newest message never arrived";
    // All 40 arriving would mean that nothing was dropped and the queue had not been bounded.
    EXPECT_LT(received, count);
    opened.reset();
}

TEST(HttpServer, ServesTheBuiltInPagesAndNothingBesideThem) {
    Server server(small_config());
    server.files(test_pages(), false);
    server.start();
    Client client(server.port());
    const auto index = client.ask(get("/"));
    EXPECT_EQ(index.body(), "<!doctype html><title>t</title>\n");
    EXPECT_EQ(index[bhttp::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(client.ask(get("/app.js")).body(), "let x = 1;\n");
    // Plain and escaped dot segments, a NUL behind a real name and a file outside the set all have
    // to miss. Decoding %00 and then treating the path as a C string would cut it down to /app.js.
    for (const char* path :
         {"/../http_pages/app.js", "/%2e%2e/CMakeLists.txt", "/app.js%00", "/CMakeLists.txt"})
        EXPECT_EQ(client.ask(get(path)).result_int(), 404) << path;
}
