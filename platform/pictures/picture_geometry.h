// Where a picture goes in an icon: stretched over all of it, as Paste does, or fitted.
#pragma once

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

// With `fit` the picture keeps its proportions, as large as the icon holds, centred; otherwise it
// covers the whole icon.
Placement placePicture(int pictureWidth, int pictureHeight, int iconWidth, int iconHeight, bool fit);

#include <cstdint>
#include <vector>

// A picture scaled by area averaging: each pixel of the `width` x `height` result is the mean of
// the source area it covers, colours weighted by their alpha, so thin lines and fine patterns
// keep their share of the colour instead of vanishing between kept pixels. Source rows come top
// first, one at a time, so a large picture is never held whole twice.
class AreaAverage {
public:
    AreaAverage(int sourceWidth, int sourceHeight, int width, int height);
    // The next source row, `sourceWidth` pixels of 0xAARRGGBB (straight alpha).
    void addRow(const std::uint32_t* argb) { addPixels(row_++, 0, 1, argb, int(across_.first.size()) - 1); }
    // `count` pixels of source row `y`, from column `x` every `step` columns: the rows of an
    // interlaced picture's passes, in any order, each source pixel added once.
    void addPixels(int y, int x, int step, const std::uint32_t* argb, int count);
    // The result in 0xAARRGGBB (straight alpha), top row first, once every source row is added.
    std::vector<std::uint32_t> result() const;

private:
    // One source pixel's share of one result pixel along an axis.
    struct Share {
        int to;
        float weight;
    };
    // Each source pixel's shares, in one list: those of pixel s from first[s] to first[s + 1].
    struct Shares {
        std::vector<Share> list;
        std::vector<int> first;
    };
    static Shares sharesOf(int sourceLength, int length);

    // A pixel's alpha and its three colours weighted by it, added and scaled as one.
    typedef float Channels __attribute__((vector_size(16)));

    int width_, height_, row_ = 0;
    Shares across_, down_;
    std::vector<Channels> line_; // the current row averaged across
    std::vector<Channels> sums_; // the result so far
};
