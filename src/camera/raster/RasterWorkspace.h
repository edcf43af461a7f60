#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbitview {

// Scratch images for rasterise, kept between calls so that a caller who draws many clouds
// allocates them once: one depth and index image per thread beyond the first, and one for
// the first thread where the caller leaves out.depth or out.index empty. Grows to the largest
// need asked of it and never shrinks. One workspace per concurrent call.
class RasterWorkspace {
  public:
    // Room for `images` images of `pixels` pixels each.
    void reserve(std::size_t images, std::size_t pixels);
    // Image `image` (below the count reserved): its depths and its indices.
    double* depth(std::size_t image) { return depth_.data() + image * pixels_; }
    std::int64_t* index(std::size_t image) { return index_.data() + image * pixels_; }

  private:
    std::size_t pixels_ = 0;
    std::vector<double> depth_;
    std::vector<std::int64_t> index_;
};

}  // namespace orbitview
