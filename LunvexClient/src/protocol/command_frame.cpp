/*
 * Lays out, reads and judges command datagrams. Both directions share bytes 0 to 6 (marker, 16-bit
 * length, sequence, 16-bit group, command), and a reply adds two status bytes before its payload.
 * The length field counts header and payload but not the four check bytes behind them. The host
 * builds a request and hands what comes back to validate_reply, while parse_request and
 * build_reply work from the camera's end.
 */
#include "command_frame.hpp"

#include <cstring>

#include "LunvexClient.h"
#include "byte_order.hpp"
#include "crc32.hpp"

namespace lunvex::protocol {

Request build_request(uint8_t sequence, uint16_t group, uint8_t command, const uint8_t* payload,
                      uint16_t payload_length) {
    Request request{};
    const size_t n = payload_length;
    request[0] = kMarker;
    // A 4-byte payload gives length 11: the CRC covers bytes 0 to 10 and is stored in 11 to 14.
    // The largest payload fills the array exactly (7 + 309 + 4 = 320), so a longer one would write
    // past its end.
    wire::store_le<uint16_t>(&request[1], static_cast<uint16_t>(kRequestHeaderSize + n));
    request[3] = sequence;
    wire::store_le<uint16_t>(&request[4], group);
    request[6] = command;
    if (n > 0) std::memcpy(&request[kRequestHeaderSize], payload, n);
    const uint32_t check = crc32(request.data(), kRequestHeaderSize + n);
    wire::store_le<uint32_t>(&request[kRequestHeaderSize + n], check);
    return request;
}

ParsedRequest parse_request(const uint8_t* datagram, size_t length) {
    ParsedRequest parsed;
    const wire::Reader reader(datagram, length);
    uint16_t declared = 0;
    if (!reader.has(0, kRequestHeaderSize) || datagram[0] != kMarker) return parsed;
    reader.read(1, declared);
    if (declared < kRequestHeaderSize || !reader.has(0, declared)) return parsed;
    parsed.ok = true;
    parsed.sequence = datagram[3];
    reader.read(4, parsed.group);
    parsed.command = datagram[6];
    // This points into the datagram and is good only while that buffer lives.
    parsed.payload = datagram + kRequestHeaderSize;
    parsed.payload_length = declared - kRequestHeaderSize;
    uint32_t check = 0;
    // A datagram that ends before the check value still parses: ok stays true and crc_ok is false.
    parsed.crc_ok = reader.read(declared, check) && check == crc32(datagram, declared);
    return parsed;
}

std::vector<uint8_t> build_reply(uint8_t sequence, uint16_t group, uint8_t command, uint8_t status1,
                                 uint8_t status2, const uint8_t* payload, size_t payload_length) {
    const size_t length = kReplyHeaderSize + payload_length;
    std::vector<uint8_t> reply(length + 4);
    reply[0] = kMarker;
    wire::store_le<uint16_t>(&reply[1], static_cast<uint16_t>(length));
    reply[3] = sequence;
    wire::store_le<uint16_t>(&reply[4], group);
    reply[6] = command;
    reply[7] = status1;
    reply[8] = status2;
    if (payload_length > 0) std::memcpy(&reply[kReplyHeaderSize], payload, payload_length);
    wire::store_le<uint32_t>(&reply[length], crc32(reply.data(), length));
    return reply;
}

bool echoes_sequence(const uint8_t* reply, size_t received, uint8_t sequence) {
    uint8_t echoed = 0;
    return wire::Reader(reply, received).read(3, echoed) && echoed == sequence;
}

ReplyVerdict validate_reply(const uint8_t* reply, size_t received, uint8_t sequence, uint16_t group,
                            uint8_t command) {
    ReplyVerdict verdict;
    const wire::Reader reader(reply, received);
    // Passing this proves that at least 4 bytes arrived, so the marker and the length field can be
    // read below.
    if (!echoes_sequence(reply, received, sequence)) {
        verdict.status = LUNVEX_EINVAL;
        return verdict;
    }
    uint16_t length = 0;
    uint16_t echoed_group = 0;
    reader.read(1, length);
    // A length of at least 9, all of it received, is what makes reply[6] to reply[8] readable in
    // the later checks.
    if (reply[0] != kMarker || length < kReplyHeaderSize || length > kMaxReplyLength ||
        !reader.has(0, length)) {
        verdict.status = LUNVEX_EBADMSG;
        return verdict;
    }
    reader.read(4, echoed_group);
    if (echoed_group != group || reply[6] != command) {
        verdict.status = LUNVEX_EBADMSG;
        return verdict;
    }
    if (reply[7] != 0 || reply[8] != 0) {
        verdict.status = LUNVEX_EIO;
        return verdict;
    }
    verdict.payload_offset = kReplyHeaderSize;
    verdict.payload_length = length - kReplyHeaderSize;
    return verdict;
}

}  // namespace lunvex::protocol
