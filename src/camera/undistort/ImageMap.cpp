#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/ProcessorCount.h>
#include <orbitview/camera/undistort/detail/CameraRays.h>
#include <orbitview/camera/undistort/detail/MapRows.h>
#include <orbitview/camera/undistort/detail/RunRows.h>

#include <algorithm>
#include <array>
#include <limits>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbitview {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Points handed from one camera to the other at a time: buffers that stay in the cache.
constexpr std::size_t chunk = 256;

// Image points of `from` (interleaved, or pixel centres of row `row` from column `col`) into
// image points of `to`, `count` <= chunk at a time. The kind of `from` is looked up once a
// chunk: only the receiving camera's kind is compiled into the loops.
template <class To>
class Transfer {
  public:
    Transfer(const AnyCamera& from, const To& to, TransferBounds bounds = TransferBounds::image)
        : from_(from),
          to_(to),
          width_(detail::widthOf(to)),
          height_(detail::heightOf(to)),
          clip_(bounds == TransferBounds::image),
          seen_(detail::seenBy(to)) {}

    void run(const double* in, double* out, std::size_t count) {
        std::visit(
            [&](const auto& from) {
                for (std::size_t i = 0; i < count; ++i)
                    has_[i] = pointOf(from, in[2 * i], in[2 * i + 1], points_[i]);
            },
            from_);
        finish(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[2 * i] = x_[i];
            out[2 * i + 1] = y_[i];
        }
    }

    // Pixel centres of row `row` from column `col`, interleaved into xy.
    void runRow(std::int32_t row, std::int32_t col, double* xy, std::size_t count) {
        rowPoints(row, col, count);
        for (std::size_t i = 0; i < count; ++i) {
            xy[2 * i] = x_[i];
            xy[2 * i + 1] = y_[i];
        }
    }

    // The same in OpenCV's layout: toOpenCVMaps's arithmetic, pixel for pixel.
    void runRow(std::int32_t row, std::int32_t col, float* mapX, float* mapY, std::size_t count) {
        rowPoints(row, col, count);
        for (std::size_t i = 0; i < count; ++i) {
            const double x = x_[i], y = y_[i];
            const bool valid = x == x && y == y;
            mapX[i] = valid ? static_cast<float>(x - halfPixel) : openCVInvalid;
            mapY[i] = valid ? static_cast<float>(y - halfPixel) : openCVInvalid;
        }
    }

  private:
    void rowPoints(std::int32_t row, std::int32_t col, std::size_t count) {
        const double y = static_cast<double>(row) + halfPixel;
        std::visit(
            [&](const auto& from) {
                for (std::size_t i = 0; i < count; ++i) {
                    const double x =
                        static_cast<double>(col + static_cast<std::int32_t>(i)) + halfPixel;
                    has_[i] = pointOf(from, x, y, points_[i]);
                }
            },
            from_);
        finish(count);
    }

    // The ray's point, or a point every camera projects where there is none.
    template <class From>
    static bool pointOf(const From& from, double x, double y, Vec3& point) {
        Vec3 p;
        const bool has = detail::rayPoint(from, x, y, p);
        point = Vec3(has ? p.x : 0.0, has ? p.y : 0.0, has ? p.z : 1.0);
        return has;
    }

    // x_ and y_ become the image points of `to`, NaN where it does not see them.
    void finish(std::size_t count) {
        detail::projectPoints(to_, points_.data(), count, x_.data(), y_.data(), depth_.data());
        // The bounds without branches (& of every condition, then a select); whether `to`
        // sees the point is asked only inside them.
        const double w = width_, h = height_;
        const bool noClip = !clip_;
        for (std::size_t i = 0; i < count; ++i) {
            const double x = x_[i], y = y_[i];
            const bool inImage = noClip | ((x >= 0.0) & (x <= w) & (y >= 0.0) & (y <= h));
            const bool inside = (has_[i] & inImage) && seen_(points_[i], depth_[i]);
            x_[i] = inside ? x : nan;
            y_[i] = inside ? y : nan;
        }
    }

    const AnyCamera& from_;
    const To& to_;
    std::int32_t width_, height_;
    bool clip_;
    std::array<Vec3, chunk> points_;
    std::array<double, chunk> x_, y_, depth_;
    decltype(detail::seenBy(std::declval<const To&>())) seen_;
    std::array<bool, chunk> has_;
};

}  // namespace

unsigned threadCount(unsigned threads) {
    if (threads > 0) return threads;
    return processorCount();
}

ImageMap buildMap(const AnyCamera& source, const AnyCamera& target, unsigned threads) {
    ImageMap map;
    std::visit(
        [&](const auto& to) {
            map.width = std::max(0, detail::widthOf(to));
            map.height = std::max(0, detail::heightOf(to));
        },
        target);
    map.xy.resize(2 * static_cast<std::size_t>(map.width) * map.height);
    (void)buildMap(source, target, map.xy, threads);
    return map;
}

namespace {

template <class Lens>
detail::MapJob<Lens> jobOf(const Camera& target, const detail::TargetColumns& columns,
                           const LensCamera<Lens>& source, detail::MapOutput out) {
    return {&target, &columns, &source, out};
}

// The rows of detail/MapRows.h, the same bits, where the target is a central camera without a
// lens and the source has one: the kinds looked up once for the map. False otherwise, with
// nothing written.
bool mapRows(const AnyCamera& source, const AnyCamera& target, std::int32_t height,
             unsigned threads, detail::MapOutput out) {
    const Camera* to = std::get_if<Camera>(&target);
    if (to == nullptr || !to->perspective) return false;
    return std::visit(
        [&]<class Source>(const Source& camera) {
            if constexpr (std::is_same_v<Source, Camera>) {
                return false;
            } else {
                const detail::TargetColumns columns = detail::targetColumns(*to);
                const auto job = jobOf(*to, columns, camera, out);
                const detail::MapBuild& build = detail::selectedMap();
                detail::runRows(
                    static_cast<std::size_t>(height), threadCount(threads), 8,
                    [&](std::size_t begin, std::size_t end) { build.run(job, begin, end); });
                return true;
            }
        },
        source);
}

// Every row of the target into `out`, through mapRows or else a Transfer chunk by chunk; false
// when `size` is not the target's pixel count.
bool forEachRow(const AnyCamera& source, const AnyCamera& target, std::size_t size,
                unsigned threads, detail::MapOutput out) {
    const std::int32_t width =
        std::visit([](const auto& camera) { return std::max(0, detail::widthOf(camera)); }, target);
    const std::int32_t height = std::visit(
        [](const auto& camera) { return std::max(0, detail::heightOf(camera)); }, target);
    if (size != static_cast<std::size_t>(width) * height) return false;
    if (mapRows(source, target, height, threads, out)) return true;
    return std::visit(
        [&](const auto& to) {
            detail::runRows(
                height, threadCount(threads), 8, [&](std::size_t begin, std::size_t end) {
                    Transfer transfer(target, to);
                    for (std::size_t row = begin; row < end; ++row) {
                        for (std::int32_t col = 0; col < width; col += chunk) {
                            const std::size_t count = std::min<std::size_t>(chunk, width - col);
                            const std::size_t at = row * width + col;
                            const std::int32_t r = static_cast<std::int32_t>(row);
                            if (out.xy != nullptr)
                                transfer.runRow(r, col, out.xy + 2 * at, count);
                            else
                                transfer.runRow(r, col, out.mapX + at, out.mapY + at, count);
                        }
                    }
                });
            return true;
        },
        source);
}

}  // namespace

bool buildMap(const AnyCamera& source, const AnyCamera& target, std::span<double> xy,
              unsigned threads) {
    if (xy.size() % 2 != 0) return false;
    return forEachRow(source, target, xy.size() / 2, threads, {xy.data(), nullptr, nullptr});
}

bool buildOpenCVMaps(const AnyCamera& source, const AnyCamera& target, std::span<float> mapX,
                     std::span<float> mapY, unsigned threads) {
    if (mapX.size() != mapY.size()) return false;
    return forEachRow(source, target, mapX.size(), threads, {nullptr, mapX.data(), mapY.data()});
}

void transferPoints(const AnyCamera& from, const AnyCamera& to, std::span<const double> in,
                    std::span<double> out, unsigned threads, TransferBounds bounds) {
    const std::size_t n = std::min(in.size(), out.size()) / 2;
    std::visit(
        [&](const auto& t) {
            detail::runRows(n, threadCount(threads), 4096, [&](std::size_t begin, std::size_t end) {
                Transfer transfer(from, t, bounds);
                for (std::size_t i = begin; i < end; i += chunk) {
                    const std::size_t count = std::min(chunk, end - i);
                    transfer.run(in.data() + 2 * i, out.data() + 2 * i, count);
                }
            });
        },
        to);
}

void toOpenCVMaps(const ImageMap& map, std::span<float> mapX, std::span<float> mapY) {
    const std::size_t n = std::min({map.xy.size() / 2, mapX.size(), mapY.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double x = map.xy[2 * i], y = map.xy[2 * i + 1];
        const bool valid = x == x && y == y;
        mapX[i] = valid ? static_cast<float>(x - halfPixel) : openCVInvalid;
        mapY[i] = valid ? static_cast<float>(y - halfPixel) : openCVInvalid;
    }
}

}  // namespace orbitview
