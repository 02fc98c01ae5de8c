// Stars for focusing: found as local peaks well above the sky, measured on the full frame's
// own pixels around each peak. The half-flux radius and the FWHM, in pixels, shrink as the
// focus improves; their medians over the stars found are the figures a focus run follows.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_survey.hpp"

namespace lunvex::view {

struct StarPoint {
    uint32_t x = 0;
    uint32_t y = 0;
};

struct MeasuredStar {
    double x = 0;  // the centroid, pixel coordinates (0 is the first pixel's centre)
    double y = 0;
    double flux = 0;  // counts above the local sky
    double peak = 0;  // the brightest pixel, above the local sky
    double hfr = 0;   // radius holding half the flux
    double fwhm = 0;  // from the second moments, as a Gaussian of the same spread
};

struct StarFigures {
    uint32_t count = 0;
    double median_hfr = 0;
    double median_fwhm = 0;
    std::vector<MeasuredStar> stars;  // the brightest first, at most the limit asked for
};

// Local peaks of `image` (3 x 3 maxima) inside `area` at or above `threshold`, the brightest
// first, at most `limit`. Image coordinates.
std::vector<StarPoint> find_peaks(const FrameView& image, const Rect& area, double threshold,
                                  size_t limit);

// The star around each of `peaks` measured on `frame`: the brightest pixel within `search`
// pixels of the peak, then the sky from the rim of a box around it and the star's figures
// inside it. A peak whose box leaves `area`, whose brightest pixel is saturated or stands less
// than `least_peak` above the sky, or that is narrower than a star can be (a hot pixel) is
// left out.
StarFigures measure_stars(const FrameView& frame, const Rect& area,
                          const std::vector<StarPoint>& peaks, uint32_t search, double least_peak);

// Stars of the whole frame from its scaled image, or of `region` at full resolution when it is
// given: the peaks at `sigmas` times the noise above the sky of `figures` (the frame's or the
// region's own), at most `limit`.
StarFigures find_stars(const FrameView& frame, const Scaled& scaled, const Figures& figures,
                       const Rect* region, size_t limit);

}  // namespace lunvex::view
