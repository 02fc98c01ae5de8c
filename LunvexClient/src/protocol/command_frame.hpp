// The command channel's datagrams: the fixed 320-byte request and the reply of up to 4096
// bytes. Pure code: building, parsing and judging bytes, nothing else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lunvex::protocol {

constexpr uint8_t kMarker = 2;
constexpr size_t kRequestSize = 320;
constexpr size_t kRequestHeaderSize = 7;
constexpr size_t kMaxRequestPayload = 309;  // room between the header and the check value
constexpr size_t kReplyBufferSize = 4096;
constexpr size_t kReplyHeaderSize = 9;
constexpr size_t kMaxReplyLength = kReplyBufferSize - 4;  // L + 4 must fit the reply buffer

constexpr uint16_t kCommandHostPort = 2139;
constexpr uint16_t kCommandCameraPort = 2140;

using Request = std::array<uint8_t, kRequestSize>;

// Frames a request: marker, length 7 + n, sequence, group, command, payload, CRC-32 of the
// first 7 + n bytes (least significant byte first), zero fill. `payload` may be null only when
// `payload_length` is 0; `payload_length` must not exceed kMaxRequestPayload.
Request build_request(uint8_t sequence, uint16_t group, uint8_t command, const uint8_t* payload,
                      uint16_t payload_length);

// A request as a camera reads it.
struct ParsedRequest {
    bool ok = false;      // marker 2 and a length field that fits the datagram
    bool crc_ok = false;  // the check value after the payload matches
    uint8_t sequence = 0;
    uint16_t group = 0;
    uint8_t command = 0;
    const uint8_t* payload = nullptr;
    size_t payload_length = 0;
};
ParsedRequest parse_request(const uint8_t* datagram, size_t length);

// A reply as a camera builds it: header, status bytes, payload and a trailing check value.
std::vector<uint8_t> build_reply(uint8_t sequence, uint16_t group, uint8_t command, uint8_t status1,
                                 uint8_t status2, const uint8_t* payload, size_t payload_length);

// The verdict on a received reply. On status 0, the payload is bytes
// [payload_offset, payload_offset + payload_length) of the reply.
struct ReplyVerdict {
    int32_t status = 0;
    size_t payload_offset = 0;
    size_t payload_length = 0;
};

// Whether a datagram of `received` bytes is long enough to carry a sequence number and
// carries `sequence`.
bool echoes_sequence(const uint8_t* reply, size_t received, uint8_t sequence);

// Judges a reply by the bytes its datagram carried (`received` of them), in this order:
// sequence echoed (-22; a datagram too short to hold one fails here too), marker 2 (-104),
// 9 <= L <= 4092 and L bytes actually received (-104), group echoed (-104), command echoed
// (-104), both status bytes 0 (-5). The trailing check value is not examined.
ReplyVerdict validate_reply(const uint8_t* reply, size_t received, uint8_t sequence, uint16_t group,
                            uint8_t command);

}  // namespace lunvex::protocol
