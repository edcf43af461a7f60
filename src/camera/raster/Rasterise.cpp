#include <orbitview/camera/raster/Rasterise.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "detail/RasterLoop.h"
#include "detail/RunParallel.h"

namespace orbitview {

namespace {

// Fewer points than this per thread are drawn by fewer threads: starting a thread and
// clearing and merging its image cost about as much as drawing this many points.
constexpr std::size_t pointsPerThread = 65536;
constexpr std::size_t maxThreads = 256;

// The image of every thread, the first being the result.
struct Images {
    std::array<detail::DepthIndexImage, maxThreads> image;
    std::size_t count;
};

std::size_t threadsFor(std::size_t points, std::int32_t asked) {
    const std::size_t wanted = asked > 1 ? static_cast<std::size_t>(asked) : 1;
    return std::clamp<std::size_t>(points / pointsPerThread, 1, std::min(wanted, maxThreads));
}

// Pixels [begin, end) of the first image take every later image's point where it is
// strictly nearer: the later images drew later parts of the cloud, so ties stay with the
// lower index.
void mergePixels(const Images& images, std::size_t beginPixel, std::size_t endPixel) {
    double* __restrict depth = images.image[0].depth;
    std::int64_t* __restrict index = images.image[0].index;
    for (std::size_t t = 1; t < images.count; ++t) {
        const double* __restrict otherDepth = images.image[t].depth;
        const std::int64_t* __restrict otherIndex = images.image[t].index;
        for (std::size_t p = beginPixel; p < endPixel; ++p) {
            const bool nearer = otherDepth[p] < depth[p];
            depth[p] = nearer ? otherDepth[p] : depth[p];
            index[p] = nearer ? otherIndex[p] : index[p];
        }
    }
}

// The flags of points at their pixel's final depth, from the images and the tie lists
// instead of a second pass over the cloud: the winner of every pixel, the winners of the
// other threads' images at the same depth, and the listed ties at that depth. Every flag
// starts false.
void markFromImages(const Images& images, std::size_t beginPixel, std::size_t endPixel,
                    bool* visible) {
    const double* depth = images.image[0].depth;
    const std::int64_t* index = images.image[0].index;
    for (std::size_t p = beginPixel; p < endPixel; ++p) {
        if (index[p] >= 0) visible[index[p]] = true;
    }
    for (std::size_t t = 1; t < images.count; ++t) {
        const double* otherDepth = images.image[t].depth;
        const std::int64_t* otherIndex = images.image[t].index;
        for (std::size_t p = beginPixel; p < endPixel; ++p) {
            if (otherIndex[p] >= 0 && otherDepth[p] == depth[p]) visible[otherIndex[p]] = true;
        }
    }
}

void markTies(const detail::TieList& ties, const double* depth, bool* visible) {
    for (std::size_t k = 0; k < ties.count; ++k) {
        const detail::TieList::Tie& tie = ties.ties[k];
        if (tie.depth == depth[tie.pixel]) visible[tie.index] = true;
    }
}

bool fits(std::size_t size, std::size_t needed) { return size == 0 || size >= needed; }

}  // namespace

template <class AnyCamera>
bool rasterise(const AnyCamera& camera, std::span<const Vec3> points, const RasterImages& out,
               const RasterOptions& options, RasterWorkspace* workspace) {
    const RasterView<AnyCamera> view(camera);
    const std::size_t pixels =
        static_cast<std::size_t>(view.width()) * static_cast<std::size_t>(view.height());
    if (view.width() <= 0 || view.height() <= 0 ||
        pixels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    if (!fits(out.depth.size(), pixels) || !fits(out.index.size(), pixels) ||
        !fits(out.visible.size(), points.size())) {
        return false;
    }

    const std::size_t threads = threadsFor(points.size(), options.threads);
    // The first thread draws into the caller's images where both are given, else into the
    // workspace's first image.
    const std::size_t ownFirst = out.depth.empty() || out.index.empty() ? 1 : 0;
    RasterWorkspace local;
    RasterWorkspace& scratch = workspace != nullptr ? *workspace : local;
    scratch.reserve(threads - 1 + ownFirst, pixels);

    Images images;
    images.count = threads;
    images.image[0] = {out.depth.empty() ? scratch.depth(0) : out.depth.data(),
                       out.index.empty() ? scratch.index(0) : out.index.data(), view.width(),
                       view.height()};
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t slot = t - 1 + ownFirst;
        images.image[t] = {scratch.depth(slot), scratch.index(slot), view.width(), view.height()};
    }

    // Without a tolerance a point is seen only at its pixel's final depth, which the images
    // and the ties met while drawing tell without projecting the cloud again.
    const double factor = 1.0 + options.relativeTolerance;
    const bool flagsFromImages = !out.visible.empty() && factor == 1.0;
    detail::TieList firstTies;
    std::unique_ptr<detail::TieList[]> moreTies;
    if (flagsFromImages && threads > 1) moreTies = std::make_unique<detail::TieList[]>(threads);
    detail::TieList* ties = threads > 1 ? moreTies.get() : &firstTies;

    const std::size_t n = points.size();
    detail::runParallel(threads, [&](std::size_t t) {
        const std::size_t begin = detail::partBegin(n, threads, t);
        const std::size_t end = detail::partBegin(n, threads, t + 1);
        detail::clear(images.image[t]);
        if (flagsFromImages) std::fill(out.visible.data() + begin, out.visible.data() + end, false);
        detail::drawRange(camera, view, points.data(), begin, end, options.depth, images.image[t],
                          flagsFromImages ? &ties[t] : nullptr);
    });
    if (threads > 1) {
        detail::runParallel(threads, [&](std::size_t t) {
            mergePixels(images, detail::partBegin(pixels, threads, t),
                        detail::partBegin(pixels, threads, t + 1));
        });
    }
    if (out.visible.empty()) return true;

    bool overflowed = false;
    for (std::size_t t = 0; flagsFromImages && t < threads; ++t) overflowed |= ties[t].overflowed;
    if (flagsFromImages && !overflowed) {
        detail::runParallel(threads, [&](std::size_t t) {
            markFromImages(images, detail::partBegin(pixels, threads, t),
                           detail::partBegin(pixels, threads, t + 1), out.visible.data());
        });
        for (std::size_t t = 0; t < threads; ++t) {
            markTies(ties[t], images.image[0].depth, out.visible.data());
        }
        return true;
    }
    detail::runParallel(threads, [&](std::size_t t) {
        detail::markVisible(camera, view, points.data(), detail::partBegin(n, threads, t),
                            detail::partBegin(n, threads, t + 1), options.depth,
                            images.image[0].depth, factor, out.visible.data());
    });
    return true;
}

template bool rasterise<Camera>(const Camera&, std::span<const Vec3>, const RasterImages&,
                                const RasterOptions&, RasterWorkspace*);
#define ORBITVIEW_LENS_RASTERISE(Lens, LensCameraType)                                    \
    template bool rasterise<LensCameraType>(const LensCameraType&, std::span<const Vec3>, \
                                            const RasterImages&, const RasterOptions&,    \
                                            RasterWorkspace*);
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_RASTERISE)
#undef ORBITVIEW_LENS_RASTERISE

}  // namespace orbitview
