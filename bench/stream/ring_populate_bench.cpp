// What making the frame ring resident costs, the step connect takes during its pause, against
// the page faults the stream would otherwise take: the time to populate the ring as connect
// does (huge pages advised), to populate it with small pages, and to write a whole ring that
// is fresh against one that is already resident.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/large_buffer.hpp"
#include "protocol/pixel_format.hpp"
#include "stream/frame_ring.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRingBytes = lunvex::protocol::kFrameBytes * lunvex::protocol::kRingSlots;
constexpr int kRepetitions = 3;

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One measurement on a fresh ring: `before` is not timed, `timed` is.
double on_fresh_ring(const std::function<void(lunvex::FrameRing&)>& before,
                     const std::function<void(lunvex::FrameRing&)>& timed) {
    lunvex::FrameRing ring;
    if (ring.allocate() != 0) return -1;
    before(ring);
    return seconds_of([&] { timed(ring); });
}

// A buffer of the ring's size on small pages, populated the same way.
double populate_small_pages() {
    lunvex::platform::LargeBuffer buffer;
    if (buffer.allocate(kRingBytes, lunvex::platform::PageSize::small) != 0) return -1;
    return seconds_of([&] { buffer.make_resident(); });
}

void write_ring(lunvex::FrameRing& ring) {
    std::memset(ring.slot(0), 0x5A, kRingBytes);
}

}  // namespace

int main() {
    const auto nothing = [](lunvex::FrameRing&) {};
    const auto resident = [](lunvex::FrameRing& ring) { ring.make_resident(); };
    std::vector<double> populate, small, fresh_write, resident_write;
    for (int i = 0; i < kRepetitions; ++i) {
        populate.push_back(on_fresh_ring(nothing, resident));
        small.push_back(populate_small_pages());
        fresh_write.push_back(on_fresh_ring(nothing, write_ring));
        resident_write.push_back(on_fresh_ring(resident, write_ring));
    }
    const double base = median(resident_write);
    std::printf("ring of %zu bytes, median of %d\n", kRingBytes, kRepetitions);
    std::printf("%-44s %8s %8s\n", "step", "seconds", "ratio");
    std::printf("%-44s %8.3f %8.3f\n", "write the whole ring, already resident", base, 1.0);
    std::printf("%-44s %8.3f %8.3f\n", "write the whole ring, fresh (page faults)",
                median(fresh_write), median(fresh_write) / base);
    std::printf("%-44s %8.3f %8.3f\n", "make_ring_resident (huge pages advised)", median(populate),
                median(populate) / base);
    std::printf("%-44s %8.3f %8.3f\n", "populate with small pages", median(small),
                median(small) / base);
    return 0;
}
