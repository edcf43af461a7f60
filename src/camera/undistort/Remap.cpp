/*
 * Checks that an image, a map and an output buffer agree in shape, then samples the image through
 * the map in ranges of rows run on several threads. Both overloads end in the one taking an
 * ImageMapView, and the sampling itself is done by the build that selectedRemap picks.
 */
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/detail/RemapRows.h>
#include <orbitview/camera/undistort/detail/RunRows.h>

#include <array>
#include <cstddef>

namespace orbitview {

namespace {

std::size_t valueBytes(PixelType type) { return type == PixelType::uint8 ? 1 : 4; }

}  // namespace

bool remap(const ImageView& source, const ImageMap& map, const MutableImageView& out,
           Interpolation interpolation, const std::array<double, 4>& border, unsigned threads) {
    return remap(source, ImageMapView{map.width, map.height, map.xy}, out, interpolation, border,
                 threads);
}

bool remap(const ImageView& source, const ImageMapView& map, const MutableImageView& out,
           Interpolation interpolation, const std::array<double, 4>& border, unsigned threads) {
    const std::size_t pixelBytes =
        valueBytes(source.type) * static_cast<std::size_t>(source.channels);
    // The signs of the source's sizes are tested before the products, since a negative width would
    // turn into a huge unsigned one. Rows may be padded but not short: 640 pixels of three uint8
    // values need 1920 bytes, of float32 7680.
    const bool fits = source.channels >= 1 && source.channels <= 4 && source.width >= 0 &&
                      source.height >= 0 && source.rowBytes >= pixelBytes * source.width &&
                      (source.data != nullptr || source.width * source.height == 0) &&
                      out.channels == source.channels && out.type == source.type &&
                      out.width == map.width && out.height == map.height &&
                      out.rowBytes >= pixelBytes * out.width &&
                      map.xy.size() == 2 * static_cast<std::size_t>(map.width) * map.height &&
                      (out.data != nullptr || map.xy.empty());
    if (!fits) return false;
    const detail::RemapJob job{source, map, out, interpolation, border};
    const detail::RemapBuild& build = detail::selectedRemap();
    // The lambda holds job and build by reference, so every row must be finished before this call
    // returns.
    detail::runRows(static_cast<std::size_t>(map.height), threadCount(threads), 8,
                    [&](std::size_t begin, std::size_t end) { build.rows(job, begin, end); });
    return true;
}

}  // namespace orbitview
