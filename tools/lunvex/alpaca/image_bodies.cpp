// The image of an exposure as a streamed answer, a piece of columns at a time: ImageBytes (the
// header, then the pixels in the standard's order as UInt16) and the slow JSON form, which
// nothing builds whole either.
#include <cstring>

#include "alpaca_server.hpp"
#include "transpose.hpp"

namespace lunvex::alpaca {
namespace {

Subframe subframe_of(const Image& image) {
    return {image.pixels.data(), image.width, image.width, image.height};
}

}  // namespace

http::BodyProducer image_bytes_body(std::shared_ptr<const Image> image, uint32_t client_id,
                                    uint32_t server_id) {
    auto next_x = std::make_shared<size_t>(0);
    return
        [image = std::move(image), next_x, client_id, server_id](std::vector<char>& piece) -> bool {
            const size_t height = image->height;
            const size_t x = *next_x;
            const size_t x_end = std::min<size_t>(x + kColumnsPerPiece, image->width);
            const size_t head = x == 0 ? kImageBytesHeader : 0;
            piece.resize(head + (x_end - x) * height * 2);
            if (head != 0) {
                ImageBytesHeader header;
                header.client_transaction_id = client_id;
                header.server_transaction_id = server_id;
                header.dimension1 = static_cast<int32_t>(image->width);
                header.dimension2 = static_cast<int32_t>(height);
                const auto bytes = image_bytes_header(header);
                std::memcpy(piece.data(), bytes.data(), bytes.size());
            }
            // Little-endian 16-bit values are the machine's own on every system we build for.
            transpose_columns(subframe_of(*image), x, x_end,
                              reinterpret_cast<uint16_t*>(piece.data() + head));
            *next_x = x_end;
            return x_end < image->width;
        };
}

http::BodyProducer image_json_body(std::shared_ptr<const Image> image, uint32_t client_id,
                                   uint32_t server_id) {
    auto next_x = std::make_shared<size_t>(0);
    return
        [image = std::move(image), next_x, client_id, server_id](std::vector<char>& piece) -> bool {
            const size_t x = *next_x;
            std::string text;
            if (x == 0) text = "{\"Type\":2,\"Rank\":2,\"Value\":[";
            // A column at a time is enough: JSON's cost is in the digits, not in the order.
            const size_t x_end = std::min<size_t>(x + 64, image->width);
            char number[8];
            for (size_t column = x; column < x_end; ++column) {
                text += column == 0 ? "[" : ",[";
                for (size_t y = 0; y < image->height; ++y) {
                    const uint16_t v = image->pixels[y * image->width + column];
                    const int n = std::snprintf(number, sizeof number, y == 0 ? "%u" : ",%u",
                                                static_cast<unsigned>(v));
                    text.append(number, static_cast<size_t>(n));
                }
                text += "]";
            }
            *next_x = x_end;
            const bool more = x_end < image->width;
            if (!more)
                text += "],\"ClientTransactionID\":" + std::to_string(client_id) +
                        ",\"ServerTransactionID\":" + std::to_string(server_id) +
                        ",\"ErrorNumber\":0,\"ErrorMessage\":\"\"}";
            piece.assign(text.begin(), text.end());
            return more;
        };
}

}  // namespace lunvex::alpaca
