// The Alpaca server's HTTP side: the device API of every camera device, the management API and
// the setup pages, on the shared HTTP server, with the server's transaction count.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "camera_device.hpp"
#include "http_server.hpp"

namespace lunvex::alpaca {

// Columns of the image per streamed piece: 512 columns of a full frame are 6.5 MB, the size
// at which the turn into the standard's order ran fastest (bench/alpaca).
inline constexpr size_t kColumnsPerPiece = 512;

class AlpacaServer {
public:
    AlpacaServer(std::vector<std::unique_ptr<CameraDevice>>& devices, http::ServerConfig config);
    void start() { server_.start(); }
    void stop() { server_.stop(); }
    uint16_t port() const { return server_.port(); }

private:
    http::Response device_api(const http::Request& request);
    http::Response management(const http::Request& request, const std::string& what);
    http::Response setup_page(const http::Request& request);
    http::Response image_answer(const std::shared_ptr<const Image>& image, bool image_bytes,
                                const Transaction& transaction, uint32_t server_id);
    uint32_t next_id() { return ++transactions_; }

    std::vector<std::unique_ptr<CameraDevice>>& devices_;
    std::atomic<uint32_t> transactions_{0};
    http::Server server_;
};

// The device's UniqueID: a fixed UUID form of the serial number, so that it never changes.
std::string unique_id(uint64_t serial);

// The ImageBytes body of `image` (header, then x outer and y inner as 16-bit values) and the
// JSON one, as streamed bodies.
http::BodyProducer image_bytes_body(std::shared_ptr<const Image> image, uint32_t client_id,
                                    uint32_t server_id);
http::BodyProducer image_json_body(std::shared_ptr<const Image> image, uint32_t client_id,
                                   uint32_t server_id);

}  // namespace lunvex::alpaca
