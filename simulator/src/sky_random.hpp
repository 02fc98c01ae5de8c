// The scene's random numbers: a counter-based generator, so that every draw depends only on
// the seed, a stream and its place in that stream (never on threads or library versions).
#pragma once

#include <cstdint>

namespace lunvex::sim {

constexpr uint64_t kStarStream = 1;
constexpr uint64_t kHotPixelStream = 2;
constexpr uint64_t kNoiseStream = 3;
constexpr uint64_t kFrameStream = 4;

// SplitMix64's finaliser: a bijection that spreads every input bit over the output.
constexpr uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr uint64_t draw(uint32_t seed, uint64_t stream, uint64_t place) {
    return mix64(mix64((uint64_t{seed} << 8) ^ stream) ^ place);
}

class SceneRandom {
public:
    SceneRandom(uint32_t seed, uint64_t stream) : seed_(seed), stream_(stream) {}
    uint64_t next() { return draw(seed_, stream_, place_++); }
    // Uniform in [0, 1), 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    uint32_t seed_;
    uint64_t stream_;
    uint64_t place_ = 0;
};

}  // namespace lunvex::sim
