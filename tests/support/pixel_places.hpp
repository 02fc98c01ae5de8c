// Where datagram `index`'s payload belongs in a frame slot, and how long it is, written out as
// literal numbers so that tests of the receive path do not lean on the code they test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex::test {

inline size_t place_of(uint32_t index) {
    return index == 0 ? 0 : 8176 + size_t{index - 1} * 8192;
}

inline size_t payload_of(uint32_t index) {
    return index == 0 ? 8176 : index == 14915 ? 6096 : 8192;
}

}  // namespace lunvex::test
