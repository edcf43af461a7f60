/*
 * Sets the stride between scratch images and grows both buffers together; growing can invalidate
 * pointers fetched earlier.
 */
#include <orbitview/camera/raster/RasterWorkspace.h>

namespace orbitview {

void RasterWorkspace::reserve(std::size_t images, std::size_t pixels) {
    pixels_ = pixels;
    if (images * pixels > depth_.size()) {
        depth_.resize(images * pixels);
        index_.resize(images * pixels);
    }
}

}  // namespace orbitview
