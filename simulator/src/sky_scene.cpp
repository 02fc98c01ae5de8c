/*
 * Builds what frames of one sky have in common and keeps the latest few scenes for reuse. A scene
 * holds the two brightness profiles, a long field of noise, and a sorted list of the pixels that
 * starlight or a hot pixel sets apart. The noise is filled on other threads while the list is
 * built, and both are finished before the constructor returns. sky_scene() then hands the scene
 * out as shared and const, so renderers read it without a lock.
 */
#include "sky_scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>

#include "sky_random.hpp"

namespace lunvex::sim {
namespace {

using protocol::kFrameHeight;
using protocol::kFramePixels;
using protocol::kFrameWidth;

constexpr size_t kKeptScenes = 4;
// Starlight fainter than this is left out of a star's image: it would need a long exposure
// indeed to show above the read noise.
constexpr double kFaintestStarlight = 0.05;  // photo-electrons per second and pixel

// A gentle vignette: brighter towards one side, darker towards the corners. Each half is
// 0.5 at the centre, so the sum is 1 there.
float profile(double place, double tilt) {
    // With the tilts used below the sum runs from 0.4125 + 0.4275 = 0.84 in the corner at the
    // origin to 0.5125 + 0.4975 = 1.01 in the opposite one.
    const double d = place - 0.5;
    return static_cast<float>(0.5 + tilt * d - 0.15 * d * d);
}

// Maps 16 uniform bits to a normal deviate in sixteenths: the level whose share of the normal
// distribution covers them, so the field's deviates are normal to within their rounding.
std::array<int8_t, 65536> normal_table() {
    std::array<int8_t, 65536> table{};
    // The share grows with u, so the level only ever climbs and one pass fills the table. The
    // first entry is -69 and the middle one, u = 32768, is 0.
    int level = -127;
    for (size_t u = 0; u < table.size(); ++u) {
        const double share = (static_cast<double>(u) + 0.5) / 65536.0;
        auto below = [](int q) { return 0.5 * std::erfc(-(q + 0.5) / 16.0 / std::sqrt(2.0)); };
        while (level < 127 && below(level) < share) ++level;
        table[u] = static_cast<int8_t>(level);
    }
    return table;
}

void fill_noise(int8_t* noise, uint32_t seed) {
    static const std::array<int8_t, 65536> table = normal_table();
    // hardware_concurrency() may return 0 when it cannot tell; the clamp still leaves one worker.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    constexpr size_t blocks = kNoiseLength / 4;
    static_assert(kNoiseLength % 4 == 0);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([noise, seed, w, workers] {
            // The ranges are contiguous and do not overlap, so the workers need no lock. Each
            // block's bits depend on its number b alone, so the noise is the same for 1 worker as
            // for 8.
            for (size_t b = blocks * w / workers; b < blocks * (w + 1) / workers; ++b) {
                const uint64_t bits = draw(seed, kNoiseStream, b);
                for (size_t k = 0; k < 4; ++k)
                    noise[4 * b + k] = table[(bits >> (16 * k)) & 0xFFFF];
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// The share of a Gaussian of width `sigma` centred on `centre` that falls in [from, from + 1).
double pixel_share(double from, double centre, double sigma) {
    const double scale = 1.0 / (std::sqrt(2.0) * sigma);
    return 0.5 * (std::erf((from + 1.0 - centre) * scale) - std::erf((from - centre) * scale));
}

// Adds one entry for each pixel where the star is bright enough; pixels that several stars reach
// get several entries, merged later.
void add_star(const Star& star, double sigma, std::vector<SpecialPixel>& out) {
    // The rate in the middle pixel of a star centred on it, the most that a single pixel can
    // receive.
    const double peak = star.flux * pixel_share(-0.5, 0.0, sigma) * pixel_share(-0.5, 0.0, sigma);
    // Solves peak * exp(-r^2 / (2 sigma^2)) = kFaintestStarlight for r. A peak of 5 is 100 times
    // the limit, so r is about 3.03 sigma, and with sigma 1 the radius is 4 + 1 = 5. The floor of
    // 1.0 keeps the logarithm from going negative under the root for very faint stars.
    const double reach =
        sigma * std::sqrt(2.0 * std::log(std::max(peak / kFaintestStarlight, 1.0)));
    const int radius = static_cast<int>(std::ceil(reach)) + 1;
    const int cx = static_cast<int>(star.x);
    const int cy = static_cast<int>(star.y);
    const int x0 = std::max(0, cx - radius);
    const int x1 = std::min(static_cast<int>(kFrameWidth) - 1, cx + radius);
    const int y0 = std::max(0, cy - radius);
    const int y1 = std::min(static_cast<int>(kFrameHeight) - 1, cy + radius);
    // The Gaussian is a product of a column share and a row share, so each is worked out once per
    // column or row and not for every pixel.
    std::vector<double> across(static_cast<size_t>(x1 - x0 + 1));
    for (int x = x0; x <= x1; ++x)
        across[static_cast<size_t>(x - x0)] = pixel_share(x, star.x, sigma);
    for (int y = y0; y <= y1; ++y) {
        const double down = star.flux * pixel_share(y, star.y, sigma);
        for (int x = x0; x <= x1; ++x) {
            const double rate = down * across[static_cast<size_t>(x - x0)];
            if (rate < kFaintestStarlight) continue;
            const auto index = static_cast<uint32_t>(static_cast<size_t>(y) * kFrameWidth +
                                                     static_cast<size_t>(x));
            out.push_back({index, static_cast<float>(rate), 1.0f});
        }
    }
}

std::vector<SpecialPixel> scene_special_pixels(const SkyOptions& options) {
    std::vector<SpecialPixel> pixels;
    // A Gaussian's full width at half maximum is about 2.355 sigma.
    const double sigma = options.psf_fwhm_px / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    for (const Star& star : scene_stars(options)) add_star(star, sigma, pixels);
    SceneRandom random(options.seed, kHotPixelStream);
    // Factors are spread evenly in their logarithm: a draw of 0 gives the least factor, a draw
    // near 1 almost the most.
    const double spread = std::log(kHotPixelMostFactor / kHotPixelLeastFactor);
    for (uint32_t k = 0; k < options.hot_pixel_count; ++k) {
        // The same pixel may be drawn twice; the merge below then keeps the larger factor, so a
        // scene can have fewer hot pixels than asked for.
        const auto index = static_cast<uint32_t>(random.next() % kFramePixels);
        const auto factor =
            static_cast<float>(kHotPixelLeastFactor * std::exp(spread * random.unit()));
        pixels.push_back({index, 0.0f, factor});
    }
    // Stable, so that the sums below add in the order drawn.
    std::stable_sort(
        pixels.begin(), pixels.end(),
        [](const SpecialPixel& a, const SpecialPixel& b) { return a.index < b.index; });
    // One entry per pixel, in rising order: render_special finds its start by binary search and
    // writes each entry over the pixel, so of two entries for one pixel only the last would show.
    // Starlight adds up, and a star's factor of 1 leaves a hot pixel's own in force.
    std::vector<SpecialPixel> merged;
    merged.reserve(pixels.size());
    for (const SpecialPixel& pixel : pixels) {
        if (!merged.empty() && merged.back().index == pixel.index) {
            merged.back().star_rate += pixel.star_rate;
            merged.back().dark_factor = std::max(merged.back().dark_factor, pixel.dark_factor);
        } else {
            merged.push_back(pixel);
        }
    }
    return merged;
}

}  // namespace

SkyScene::SkyScene(const SkyOptions& options)
    : options_(normalized(options)), column_(kFrameWidth), row_(kFrameHeight) {
    for (uint32_t x = 0; x < kFrameWidth; ++x) column_[x] = profile((x + 0.5) / kFrameWidth, 0.10);
    for (uint32_t y = 0; y < kFrameHeight; ++y) row_[y] = profile((y + 0.5) / kFrameHeight, 0.07);
    // Left uninitialised because fill_noise writes every element.
    noise_ = std::make_unique_for_overwrite<int8_t[]>(kNoiseLength);
    std::thread noise([this] { fill_noise(noise_.get(), options_.seed); });
    special_ = scene_special_pixels(options_);
    noise.join();
}

std::shared_ptr<const SkyScene> sky_scene(const SkyOptions& options) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const SkyScene>> kept;  // the most recently used last
    const SkyOptions wanted = normalized(options);
    // Held while a scene is built, so a second caller wanting the same one waits and finds it
    // ready instead of building it again.
    const std::lock_guard<std::mutex> guard(mutex);
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [&](const auto& scene) { return scene->options() == wanted; });
    std::shared_ptr<const SkyScene> scene;
    if (found != kept.end()) {
        // Copied before the erase, which invalidates `found`; the push below puts it last. With A
        // B C D kept, asking for B gives A C D B, and a new E then drops A.
        scene = *found;
        kept.erase(found);
    } else {
        scene = std::make_shared<const SkyScene>(wanted);
        // Drops only the cache's reference: a renderer still holding that scene can finish with
        // it.
        if (kept.size() >= kKeptScenes) kept.erase(kept.begin());
    }
    kept.push_back(scene);
    return scene;
}

}  // namespace lunvex::sim
