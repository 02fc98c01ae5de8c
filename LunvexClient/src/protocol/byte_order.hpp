// Little-endian field access for the wire formats and records. Every multi-byte field on both
// channels is little-endian; this is the one place where byte order is converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lunvex::wire {

template <typename T>
inline T load_le(const uint8_t* p) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(p[i]) << (8 * i)));
    }
    return value;
}

template <typename T>
inline void store_le(uint8_t* p, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        p[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
}

// A read-only view of received bytes whose accessors check the received length: a field that
// lies outside what actually arrived reads as absent instead of as stale buffer content.
class Reader {
public:
    Reader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    size_t length() const { return length_; }
    bool has(size_t offset, size_t size) const {
        return offset <= length_ && size <= length_ - offset;
    }
    template <typename T>
    bool read(size_t offset, T& out) const {
        if (!has(offset, sizeof(T))) return false;
        out = load_le<T>(data_ + offset);
        return true;
    }
    const uint8_t* at(size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    size_t length_;
};

}  // namespace lunvex::wire
