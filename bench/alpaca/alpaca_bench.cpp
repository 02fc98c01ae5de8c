// The Alpaca server's image path on loopback, each against its baseline in the same run:
//  - a full frame's ImageBytes answer, from the request to the last byte at a client, against
//    sending the same bytes over a plain loopback TCP connection;
//  - the turn into the standard's order, as the answer runs it (pieces of columns into one
//    reused buffer), in processor time against one memcpy of the frame;
//  - the JSON answer of the same frame, which the standard keeps for old clients.
// Usage: alpaca_bench [rounds, default 3]. Run it in a network namespace of its own (run-test).
// clang-format off
// Before Asio: Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "LunvexClient.h"
#include "alpaca_server.hpp"
#include "http_server.hpp"
#include "transpose.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace lunvex;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads an HTTP answer to its last byte (Content-Length or the connection's end); its size.
size_t read_answer(tcp::socket& socket) {
    std::vector<char> buffer(4 << 20);
    std::string head;
    size_t body = 0;
    size_t length = SIZE_MAX;
    boost::system::error_code ec;
    while (body < length) {
        const size_t got = socket.read_some(asio::buffer(buffer), ec);
        if (ec) break;
        if (length == SIZE_MAX && head.find("\r\n\r\n") == std::string::npos) {
            head.append(buffer.data(), got);
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const size_t at = head.find("Content-Length: ");
            if (at != std::string::npos && at < end) length = std::stoull(head.substr(at + 16));
            body = head.size() - end - 4;
        } else {
            body += got;
        }
    }
    return body;
}

double http_get(uint16_t port, const char* target, size_t& bytes) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const auto t0 = std::chrono::steady_clock::now();
    const std::string request = std::string("GET ") + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Accept: application/imagebytes\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    bytes = read_answer(socket);
    return seconds_since(t0);
}

double plain_send(const std::vector<char>& bytes) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t port = acceptor.local_endpoint().port();
    std::thread sender([&] {
        tcp::socket peer = acceptor.accept();
        asio::write(peer, asio::buffer(bytes));
    });
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<char> buffer(4 << 20);
    size_t got = 0;
    boost::system::error_code ec;
    while (got < bytes.size() && !ec) got += socket.read_some(asio::buffer(buffer), ec);
    const double elapsed = seconds_since(t0);
    sender.join();
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    auto image = std::make_shared<alpaca::Image>();
    image->width = LUNVEX_FRAME_WIDTH;
    image->height = LUNVEX_FRAME_HEIGHT;
    image->pixels.resize(LUNVEX_FRAME_PIXELS);
    for (size_t i = 0; i < image->pixels.size(); ++i)
        image->pixels[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    const size_t answer_bytes = alpaca::kImageBytesHeader + LUNVEX_FRAME_BYTES;

    http::ServerConfig config;
    http::Server server(config);
    server.route("GET", "/imagebytes", [&](const http::Request&) {
        http::Response response;
        response.content_type = "application/imagebytes";
        response.stream_length = answer_bytes;
        response.stream = alpaca::image_bytes_body(image, 1, 1);
        return response;
    });
    server.route("GET", "/json", [&](const http::Request&) {
        http::Response response;
        response.content_type = "application/json";
        response.stream = alpaca::image_json_body(image, 1, 1);
        return response;
    });
    server.start();

    std::vector<char> plain(answer_bytes, 'x');
    std::vector<uint16_t> piece(alpaca::kColumnsPerPiece * LUNVEX_FRAME_HEIGHT);
    std::vector<uint16_t> copy(LUNVEX_FRAME_PIXELS);
    double best_http = 1e9, best_plain = 1e9, best_turn = 1e9, best_copy = 1e9;
    for (int round = 0; round < rounds; ++round) {
        size_t bytes = 0;
        best_http = std::min(best_http, http_get(server.port(), "/imagebytes", bytes));
        if (bytes != answer_bytes) {
            std::fprintf(stderr, "the ImageBytes answer had %zu bytes, not %zu\n", bytes,
                         answer_bytes);
            return 1;
        }
        best_plain = std::min(best_plain, plain_send(plain));
        double t0 = cpu_seconds();
        const alpaca::Subframe frame{image->pixels.data(), image->width, image->width,
                                     image->height};
        for (size_t x = 0; x < image->width; x += alpaca::kColumnsPerPiece)
            alpaca::transpose_columns(frame, x,
                                      std::min<size_t>(x + alpaca::kColumnsPerPiece, image->width),
                                      piece.data());
        best_turn = std::min(best_turn, cpu_seconds() - t0);
        t0 = cpu_seconds();
        std::memcpy(copy.data(), image->pixels.data(), LUNVEX_FRAME_BYTES);
        best_copy = std::min(best_copy, cpu_seconds() - t0);
    }
    size_t json_bytes = 0;
    const double json = http_get(server.port(), "/json", json_bytes);
    server.stop();

    std::printf("ImageBytes answer, request to last byte: %8.1f ms (%.2f GB/s)\n", best_http * 1e3,
                answer_bytes / best_http / 1e9);
    std::printf("plain loopback TCP send, same bytes:     %8.1f ms (%.2f GB/s)\n", best_plain * 1e3,
                answer_bytes / best_plain / 1e9);
    std::printf("  ratio %.2f (target at most 1.5)\n", best_http / best_plain);
    std::printf("turn into the standard's order, CPU:     %8.1f ms\n", best_turn * 1e3);
    std::printf("one memcpy of the frame, CPU:            %8.1f ms\n", best_copy * 1e3);
    std::printf("  ratio %.2f (target at most 2)\n", best_turn / best_copy);
    std::printf("JSON answer of the frame:                %8.1f ms (%zu bytes)\n", json * 1e3,
                json_bytes);
    return 0;
}
