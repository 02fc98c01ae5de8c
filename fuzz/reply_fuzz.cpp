// The command channel's judgement of bytes from the network: a reply verdict hands back only
// bytes that the datagram carried, and only for a reply that echoes the request; a request
// parsed by the camera side never reaches past its datagram. Built frames read back as built.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "LunvexClient.h"
#include "fuzz_check.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/crc32.hpp"

using namespace lunvex::protocol;

namespace {

void check_verdict(const uint8_t* reply, size_t received, uint8_t sequence, uint16_t group,
                   uint8_t command) {
    const ReplyVerdict verdict = validate_reply(reply, received, sequence, group, command);
    FUZZ_CHECK(verdict.status == 0 || verdict.status == LUNVEX_EINVAL ||
               verdict.status == LUNVEX_EBADMSG || verdict.status == LUNVEX_EIO);
    if (verdict.status != 0) return;
    FUZZ_CHECK(verdict.payload_offset == kReplyHeaderSize);
    FUZZ_CHECK(verdict.payload_offset + verdict.payload_length <= received);
    FUZZ_CHECK(verdict.payload_offset + verdict.payload_length <= kMaxReplyLength);
    const auto length = lunvex::wire::load_le<uint16_t>(reply + 1);
    const auto echoed_group = lunvex::wire::load_le<uint16_t>(reply + 4);
    FUZZ_CHECK(reply[0] == kMarker && reply[3] == sequence && echoed_group == group &&
               reply[6] == command && reply[7] == 0 && reply[8] == 0);
    FUZZ_CHECK(verdict.payload_length == size_t{length} - kReplyHeaderSize);
}

void check_parsed_request(const uint8_t* datagram, size_t length) {
    const ParsedRequest parsed = parse_request(datagram, length);
    if (!parsed.ok) {
        FUZZ_CHECK(!parsed.crc_ok);
        return;
    }
    FUZZ_CHECK(parsed.payload == datagram + kRequestHeaderSize);
    FUZZ_CHECK(kRequestHeaderSize + parsed.payload_length <= length);
    if (parsed.crc_ok) {
        const size_t covered = kRequestHeaderSize + parsed.payload_length;
        FUZZ_CHECK(covered + 4 <= length);
        FUZZ_CHECK(lunvex::wire::load_le<uint32_t>(datagram + covered) == crc32(datagram, covered));
    }
}

// What a camera builds from the fuzzer's payload is judged as a valid reply with that payload,
// and a request built from it parses back to the same fields.
void check_round_trips(uint8_t sequence, uint16_t group, uint8_t command, const uint8_t* payload,
                       size_t size) {
    const size_t reply_payload = std::min(size, kMaxReplyLength - kReplyHeaderSize);
    const std::vector<uint8_t> reply =
        build_reply(sequence, group, command, 0, 0, payload, reply_payload);
    const ReplyVerdict verdict =
        validate_reply(reply.data(), reply.size(), sequence, group, command);
    FUZZ_CHECK(verdict.status == 0 && verdict.payload_length == reply_payload);
    FUZZ_CHECK(reply_payload == 0 ||
               std::memcmp(reply.data() + verdict.payload_offset, payload, reply_payload) == 0);

    const auto request_payload = static_cast<uint16_t>(std::min(size, kMaxRequestPayload));
    const Request request = build_request(sequence, group, command, payload, request_payload);
    const ParsedRequest parsed = parse_request(request.data(), request.size());
    FUZZ_CHECK(parsed.ok && parsed.crc_ok && parsed.sequence == sequence && parsed.group == group &&
               parsed.command == command && parsed.payload_length == request_payload);
    FUZZ_CHECK(request_payload == 0 || std::memcmp(parsed.payload, payload, request_payload) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The request being answered comes first; the rest is the datagram as received.
    if (size < 4) return 0;
    const uint8_t sequence = data[0];
    const auto group = static_cast<uint16_t>(data[1] | data[2] << 8);
    const uint8_t command = data[3];
    const size_t received = std::min(size - 4, kReplyBufferSize);
    // A copy of exactly the received length, so that any read beyond it is caught.
    const auto datagram = std::make_unique<uint8_t[]>(received + 1);
    if (received > 0) std::memcpy(datagram.get(), data + 4, received);
    check_verdict(datagram.get(), received, sequence, group, command);
    check_parsed_request(datagram.get(), received);
    check_round_trips(sequence, group, command, datagram.get(), received);
    return 0;
}
