// The placement of a picture in an icon.
#include "picture_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The smaller of the two side ratios is the scale, so neither side outgrows the icon: 300 x 100 in
// a 32 x 32 icon gives 32 x 11, placed at (0, 10).
Placement placePicture(int pictureWidth, int pictureHeight, int iconWidth, int iconHeight, bool fit) {
    if (!fit || pictureWidth <= 0 || pictureHeight <= 0)
        return {0, 0, iconWidth, iconHeight};
    double scale = std::min(double(iconWidth) / pictureWidth, double(iconHeight) / pictureHeight);
    // At least 1, since a very thin picture would round to nothing: 1000 x 1 in 32 x 32 has a
    // height of 0.032.
    int w = std::clamp(int(std::lround(pictureWidth * scale)), 1, iconWidth);
    int h = std::clamp(int(std::lround(pictureHeight * scale)), 1, iconHeight);
    return {(iconWidth - w) / 2, (iconHeight - h) / 2, w, h};
}

// The weights reaching one result pixel sum to about 1, so sums need no division by area later.
// From 3 pixels to 2, source pixel 1 covers 0.67 to 1.33 and gives a third to each result pixel.
AreaAverage::Shares AreaAverage::sharesOf(int sourceLength, int length) {
    // In result pixels, source pixel s covers [s * length / sourceLength, (s + 1) * length / sourceLength).
    Shares shares;
    shares.first.reserve(std::size_t(std::max(sourceLength, 0)) + 1);
    const double step = double(length) / sourceLength;
    for (int s = 0; s < sourceLength; ++s) {
        shares.first.push_back(int(shares.list.size()));
        double from = s * step, to = (s + 1) * step;
        // The bound on d also holds when rounding puts the last `to` just past `length`.
        for (int d = int(from); d < length && d < to; ++d) {
            double overlap = std::min(to, d + 1.0) - std::max(from, double(d));
            if (overlap > 0)
                shares.list.push_back({d, float(overlap)});
        }
    }
    // One entry past the last pixel, so that first[s + 1] exists for it too.
    shares.first.push_back(int(shares.list.size()));
    return shares;
}

AreaAverage::AreaAverage(int sourceWidth, int sourceHeight, int width, int height)
    : width_(width), height_(height), across_(sharesOf(sourceWidth, width)), down_(sharesOf(sourceHeight, height)),
      line_(std::size_t(width)), sums_(std::size_t(width) * std::size_t(height)) {}

void AreaAverage::addPixels(int y, int x, int step, const std::uint32_t* argb, int count) {
    if (y < 0 || y + 1 >= int(down_.first.size()) || x < 0 || step < 1)
        return;
    // No more than the columns left, rounded up to whole steps: from column 4 of 10 by steps of 8,
    // (10 - 4 + 7) / 8 = 1.
    count = std::min(count, (int(across_.first.size()) - 1 - x + step - 1) / step);
    std::fill(line_.begin(), line_.end(), Channels{});
    for (int k = 0; k < count; ++k, x += step) {
        std::uint32_t v = argb[k];
        float a = float(v >> 24);
        Channels pixel = Channels{1.0f, float((v >> 16) & 0xFF), float((v >> 8) & 0xFF), float(v & 0xFF)} * a;
        const Share* share = across_.list.data() + across_.first[std::size_t(x)];
        for (const Share* end = across_.list.data() + across_.first[std::size_t(x) + 1]; share < end; ++share)
            line_[std::size_t(share->to)] += share->weight * pixel;
    }
    // The row is averaged across once, then added by weight to each result row it overlaps.
    for (int k = down_.first[std::size_t(y)]; k < down_.first[std::size_t(y) + 1]; ++k) {
        const Share& s = down_.list[std::size_t(k)];
        Channels* out = &sums_[std::size_t(s.to) * std::size_t(width_)];
        for (std::size_t i = 0; i < line_.size(); ++i)
            out[i] += s.weight * line_[i];
    }
}

std::vector<std::uint32_t> AreaAverage::result() const {
    std::vector<std::uint32_t> out(std::size_t(width_) * std::size_t(height_));
    // Rounded half up: every value is at least 0.
    auto byte = [](float v) { return std::uint32_t(std::clamp(int(v + 0.5f), 0, 255)); };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Channels& p = sums_[i];
        // Wholly transparent: there is no alpha to divide the colours by.
        if (p[0] <= 0) {
            out[i] = 0;
            continue;
        }
        // Undoes the alpha weighting: opaque red averaged equally with transparent sums to alpha
        // 127.5 and red 32512.5, giving alpha 128 and red still 255.
        const float scale = 1.0f / p[0];
        out[i] = byte(p[0]) << 24 | byte(p[1] * scale) << 16 | byte(p[2] * scale) << 8 | byte(p[3] * scale);
    }
    return out;
}
