#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/detail/ProjectionKernels.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "BitEquality.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using testing::sameBits;

using orbitview::testing::inf;

// Finite values of every size, NaNs with assorted signs and payloads, and
// infinities, so that every special case of the arithmetic is reached. Each
// draw is its own statement, so every compiler sees the same points.
class PointSource {
  public:
    explicit PointSource(std::uint64_t seed) : random_(seed) {}

    double coordinate() {
        switch (random_.next() % 10) {
            case 0:
                return nanWithPayload();
            case 1:
                return coin() ? inf : -inf;
            case 2:  // anywhere in the range of doubles, subnormals included
                return anyFinite();
            case 3:
                return coin() ? 0.0 : -0.0;
            default:
                return ordinary();
        }
    }

    Vec3 point() {
        const double x = coordinate();
        const double y = coordinate();
        const double z = coordinate();
        return Vec3(x, y, z);
    }

    Vec3 ordinaryPoint() { return random_.vec3(-20.0, 20.0); }
    double ordinary() { return random_.uniform(-20.0, 20.0); }

  private:
    bool coin() { return random_.next() & 1; }

    double anyFinite() {
        const std::uint64_t exponent = random_.next() % 0x7ff;  // 0x7ff is reserved for NaN, inf
        const std::uint64_t signAndMantissa = random_.next() & ~(std::uint64_t{0x7ff} << 52);
        return std::bit_cast<double>(signAndMantissa | (exponent << 52));
    }

    double nanWithPayload() {
        const std::uint64_t sign = coin() ? std::uint64_t{1} << 63 : 0;
        const std::uint64_t payload = (random_.next() & ((std::uint64_t{1} << 51) - 1)) | 1;
        const std::uint64_t quiet = coin() ? std::uint64_t{1} << 51 : 0;
        return std::bit_cast<double>(sign | (std::uint64_t{0x7ff} << 52) | quiet | payload);
    }

    testing::Random random_;
};

struct CameraCase {
    const char* name;
    Camera camera;
    // A plane z = eyePlaneZ through the eye parallel to the image plane, or NaN if there is none
    // to aim at.
    double eyePlaneZ;
};

std::vector<CameraCase> cameras() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Camera degenerate(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(0, 1, 0));  // eye == lookAt: NaN rows
    Camera nanInDepthRow(Vec3(1, 2, 8), Vec3(-4, -3, 0), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40,
                         40);
    nanInDepthRow.worldToImage.at(2, 1) = std::bit_cast<double>(std::uint64_t{0xfff4000000000123});
    return {
        {"lookAt", Camera(Vec3(1.1, 2.3, 5.7), Vec3(0.2, -0.3, 0.1), Vec3(0.1, 1, 0.2)), nan},
        {"imagePlane",
         Camera(Vec3(1, 2, 8), Vec3(-4, -3, 0), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40, 40), 8.0},
        {"parallel",
         Camera(Vec3(-4, -3, 1), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0.5, 0.25, 1), 32, 24,
                parallelProjection),
         nan},
        {"degenerate", degenerate, nan},
        // zOverW alone is NaN, one with a sign and a payload, for otherwise ordinary points.
        {"nanInDepthRow", nanInDepthRow, nan},
    };
}

// Which points a batch gets. Vector builds take a separate path for blocks
// with a NaN result, so the blocks must come both with and without them.
enum class Mix {
    // Special coordinates, ordinary ones, the eye itself (0 / 0) and points exactly on the
    // plane through the eye, where wh is zero: a NaN in every block.
    everyKind,
    // Ordinary points in front of and behind the eye, and points on the plane through the
    // eye, whose results are infinite: no NaN unless the camera makes one.
    noNaNs,
};

std::vector<Vec3> pointsFor(const CameraCase& c, std::size_t count, std::uint64_t seed,
                            Mix mix = Mix::everyKind) {
    PointSource source(seed);
    std::vector<Vec3> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (mix == Mix::noNaNs ? 1 + i % 2 : i % 8) {
            case 0:
                points.push_back(c.camera.eye);
                break;
            case 1: {
                Vec3 p = source.ordinaryPoint();
                if (!std::isnan(c.eyePlaneZ)) p.z = c.eyePlaneZ;
                points.push_back(p);
                break;
            }
            case 2:
            case 3:
                points.push_back(source.ordinaryPoint());
                break;
            default:
                points.push_back(source.point());
        }
    }
    return points;
}

// The four result arrays of a batch, gathered back into image points. Each
// array starts the given number of doubles after the start of a cache line,
// so that the batch meets arrays that share their offset in the line and
// arrays that do not.
class Fields {
  public:
    explicit Fields(std::size_t count, double fill = 0.0, std::array<std::size_t, 4> offsets = {})
        : storage_{} {
        for (int f = 0; f < 4; ++f) {
            storage_[f].assign(count + 16, fill);
            const auto address = reinterpret_cast<std::uintptr_t>(storage_[f].data());
            const std::size_t toLine = (64 - address % 64) % 64 / sizeof(double);
            fields_[f] = std::span<double>(storage_[f]).subspan(toLine + offsets[f], count);
        }
    }
    ImagePoints spans() const { return {fields_[0], fields_[1], fields_[2], fields_[3]}; }
    detail::BatchOutput pointers() const {
        return {fields_[0].data(), fields_[1].data(), fields_[2].data(), fields_[3].data()};
    }
    ImagePoint at(std::size_t i) const {
        return {fields_[0][i], fields_[1][i], fields_[2][i], fields_[3][i]};
    }
    std::span<double> x() const { return fields_[0]; }
    std::span<double> y() const { return fields_[1]; }
    std::span<double> depth() const { return fields_[2]; }
    std::span<double> zOverW() const { return fields_[3]; }

  private:
    std::array<std::vector<double>, 4> storage_;
    std::array<std::span<double>, 4> fields_;
};

void expectAllMatchSinglePoint(const Camera& camera, const std::vector<Vec3>& points,
                               const Fields& out, const std::string& build) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(sameBits(out.at(i), camera.project(points[i])))
            << build << ", point " << i << ": " << points[i].x << ", " << points[i].y << ", "
            << points[i].z;
    }
}

// Where the points and the four result arrays start, in doubles after the
// start of a cache line: the builds align either their loads or their
// stores, and must give up streaming stores where the arrays do not share
// their offset in the line.
struct Layout {
    std::size_t points;
    std::array<std::size_t, 4> fields;
};
constexpr Layout layouts[] = {
    {0, {0, 0, 0, 0}}, {2, {3, 3, 3, 3}}, {5, {0, 5, 2, 7}}, {7, {6, 6, 6, 6}}};

Fields runBuild(detail::ProjectBatch build, const Camera& camera, const std::vector<Vec3>& points,
                detail::Stores stores = detail::Stores::cached, Layout layout = {}) {
    std::vector<double> storage(3 * points.size() + 16);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    double* start = storage.data() + (64 - address % 64) % 64 / sizeof(double) + layout.points;
    if (!points.empty()) std::memcpy(start, points.data(), points.size() * sizeof(Vec3));
    Fields out(points.size(), 0.0, layout.fields);
    build(camera.worldToImage, reinterpret_cast<const Vec3*>(start), out.pointers(), points.size(),
          stores);
    return out;
}

std::vector<std::pair<std::string, detail::ProjectBatch>> builds() {
    std::vector<std::pair<std::string, detail::ProjectBatch>> all = {
        {"baseline", detail::projectBatchBaseline}};
    if (detail::processorHasAvx2()) {
        all.push_back({"avx2", detail::projectBatchAvx2});
    } else {
        ADD_FAILURE() << "this processor has no AVX2: only the baseline build is checked";
    }
    if (detail::processorHasAvx512()) all.push_back({"avx512", detail::projectBatchAvx512});
    return all;
}

// Counts around the vector widths reach the main loop and every length of the
// remainder, with and without points before the first whole cache line.
constexpr std::size_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 1000, 4099};

TEST(ProjectBatch, EveryBuildMatchesSinglePointBitForBit) {
    std::uint64_t seed = 1;
    for (const CameraCase& c : cameras()) {
        for (std::size_t count : counts) {
            for (const Mix mix : {Mix::everyKind, Mix::noNaNs}) {
                const std::vector<Vec3> points = pointsFor(c, count, seed++, mix);
                for (const auto& [name, build] : builds()) {
                    for (const detail::Stores stores :
                         {detail::Stores::cached, detail::Stores::streaming}) {
                        for (const auto& layout : layouts) {
                            expectAllMatchSinglePoint(
                                c.camera, points, runBuild(build, c.camera, points, stores, layout),
                                std::string(c.name) + "/" + name + "/" + std::to_string(count) +
                                    (mix == Mix::noNaNs ? "/no NaNs" : "") +
                                    (stores == detail::Stores::streaming ? "/streaming" : "") +
                                    "/layout " + std::to_string(layout.points));
                        }
                    }
                }
            }
        }
    }
}

// Arrays where the heap or a slice leaves them: at 0, 8, 16, 24, 32 or 48 bytes past a cache
// line, all at one offset or each at its own (x at the first offset of a rotation of the list,
// y at the next, ...), the points too. Streaming stores then meet arrays that no head brings
// to a line, and arrays 8 bytes past 16, where only a head of one point, or none, lets them
// stream.
TEST(ProjectBatch, EveryBuildMatchesSinglePointWhereverTheArraysStart) {
    constexpr std::size_t bytes[] = {0, 8, 16, 24, 32, 48};
    constexpr std::size_t kinds = std::size(bytes);
    std::vector<Layout> offsets;
    for (std::size_t k = 0; k < kinds; ++k) {
        const std::size_t b = bytes[k] / sizeof(double);
        offsets.push_back({b, {b, b, b, b}});
        offsets.push_back(
            {bytes[(k + 4) % kinds] / sizeof(double),
             {b, bytes[(k + 1) % kinds] / sizeof(double), bytes[(k + 2) % kinds] / sizeof(double),
              bytes[(k + 3) % kinds] / sizeof(double)}});
    }
    std::uint64_t seed = 300;
    for (const CameraCase& c : {cameras()[0], cameras()[1]}) {
        for (const std::size_t count : {std::size_t{17}, std::size_t{1003}}) {
            const std::vector<Vec3> points = pointsFor(c, count, seed++);
            for (const auto& [name, build] : builds()) {
                for (const detail::Stores stores :
                     {detail::Stores::cached, detail::Stores::streaming}) {
                    for (const Layout& layout : offsets) {
                        expectAllMatchSinglePoint(
                            c.camera, points, runBuild(build, c.camera, points, stores, layout),
                            std::string(c.name) + "/" + name + "/" + std::to_string(count) +
                                (stores == detail::Stores::streaming ? "/streaming" : "") +
                                "/bytes " + std::to_string(8 * layout.fields[0]) + " " +
                                std::to_string(8 * layout.fields[1]) + " " +
                                std::to_string(8 * layout.fields[2]) + " " +
                                std::to_string(8 * layout.fields[3]) + ", points " +
                                std::to_string(8 * layout.points));
                    }
                }
            }
        }
    }
}

// x and y interleaved into one array, x0 y0 x1 y1 ..., beside depth and zOverW.
class PairFields {
  public:
    PairFields(std::size_t count, std::array<std::size_t, 3> offsets)
        : xy_(aligned(xyStorage_, 2 * count, offsets[0])),
          depth_(aligned(depthStorage_, count, offsets[1])),
          zOverW_(aligned(zOverWStorage_, count, offsets[2])) {}
    InterleavedImagePoints spans() const { return {xy_, depth_, zOverW_}; }
    detail::BatchOutput pointers() const {
        return {nullptr, nullptr, depth_.data(), zOverW_.data(), xy_.data()};
    }
    ImagePoint at(std::size_t i) const {
        return {xy_[2 * i], xy_[2 * i + 1], depth_[i], zOverW_[i]};
    }

  private:
    static std::span<double> aligned(std::vector<double>& storage, std::size_t size,
                                     std::size_t offset) {
        storage.assign(size + 16, 0.0);
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        const std::size_t toLine = (64 - address % 64) % 64 / sizeof(double);
        return std::span<double>(storage).subspan(toLine + offset, size);
    }
    std::vector<double> xyStorage_, depthStorage_, zOverWStorage_;
    std::span<double> xy_, depth_, zOverW_;
};

// The interleaved layout, in every build, with its arrays at a line, at the same offset in
// it, and where no head brings them all to a line (the xy array then gives up streaming).
TEST(ProjectBatch, InterleavedMatchesSinglePointBitForBit) {
    constexpr std::array<std::size_t, 3> pairLayouts[] = {
        {0, 0, 0}, {2, 1, 1}, {4, 2, 2}, {1, 1, 1}, {6, 3, 5}};
    std::uint64_t seed = 500;
    for (const CameraCase& c : cameras()) {
        for (std::size_t count : counts) {
            const std::vector<Vec3> points = pointsFor(c, count, seed++);
            for (const auto& [name, build] : builds()) {
                for (const detail::Stores stores :
                     {detail::Stores::cached, detail::Stores::streaming}) {
                    for (const auto& offsets : pairLayouts) {
                        PairFields out(points.size(), offsets);
                        build(c.camera.worldToImage, points.data(), out.pointers(), points.size(),
                              stores);
                        for (std::size_t i = 0; i < points.size(); ++i) {
                            ASSERT_TRUE(sameBits(out.at(i), c.camera.project(points[i])))
                                << c.name << "/" << name << "/" << count << "/offset " << offsets[0]
                                << ", point " << i;
                        }
                    }
                }
            }
        }
    }
    // Through Camera::project, streaming from its threshold on, and as many points as the
    // shortest span holds.
    const CameraCase c = cameras()[1];
    const std::vector<Vec3> points = pointsFor(c, detail::streamingFromPoints + 5, 13);
    PairFields out(points.size(), {2, 1, 1});
    c.camera.project(points, out.spans());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(sameBits(out.at(i), c.camera.project(points[i]))) << "point " << i;
    }
    std::vector<double> xy(9, -1.5);
    c.camera.project(points, InterleavedImagePoints{xy, {}, {}});
    EXPECT_EQ(xy[8], -1.5);  // four points, and half a pair left alone
    EXPECT_TRUE(
        sameBits(ImagePoint{xy[6], xy[7], 0, 0},
                 ImagePoint{c.camera.project(points[3]).x, c.camera.project(points[3]).y, 0, 0}));
}

TEST(ProjectBatch, Avx512BuildIsCheckedWhereTheProcessorHasIt) {
    if (!detail::processorHasAvx512()) {
        GTEST_SKIP() << "this processor has no AVX-512: its build is not checked here";
    }
    EXPECT_NE(detail::projectBatchAvx512, nullptr);
}

// NaNs with payloads in the matrix meet NaNs with payloads in the points.
TEST(ProjectBatch, MatchesSinglePointWithNaNsInTheMatrix) {
    PointSource source(99);
    Camera camera = cameras()[0].camera;
    for (double& e : camera.worldToImage.elements) e = source.coordinate();
    const std::vector<Vec3> points = pointsFor({"random", camera, 0.0}, 4099, 7);
    Fields out(points.size());
    camera.project(points, out.spans());
    expectAllMatchSinglePoint(camera, points, out, "dispatched");
    for (const auto& [name, build] : builds()) {
        expectAllMatchSinglePoint(camera, points, runBuild(build, camera, points), name);
    }
}

// From this size on Camera::project streams its results to memory: arrays at one offset past
// a line, at four different ones, and at 8 bytes past 16.
TEST(ProjectBatch, LargeBatchMatchesSinglePoint) {
    const CameraCase c = cameras()[1];
    const std::vector<Vec3> points = pointsFor(c, detail::streamingFromPoints + 5, 11);
    for (const std::array<std::size_t, 4> offsets :
         {std::array<std::size_t, 4>{3, 3, 3, 3}, {0, 2, 4, 6}, {1, 3, 5, 7}}) {
        Fields out(points.size(), 0.0, offsets);
        c.camera.project(points, out.spans());
        expectAllMatchSinglePoint(c.camera, points, out,
                                  "dispatched, streaming, x at " + std::to_string(offsets[0]));
    }
}

// The widest build, through the cache and streaming alike: its 16-byte streaming stores leave
// its loads at a line of the points.
TEST(ProjectBatch, DispatchUsesTheWidestBuildTheProcessorHas) {
    const detail::ProjectBatch avx2OrBaseline =
        detail::processorHasAvx2() ? detail::projectBatchAvx2 : detail::projectBatchBaseline;
    const detail::ProjectBatch widest =
        detail::processorHasAvx512() ? detail::projectBatchAvx512 : avx2OrBaseline;
    EXPECT_EQ(detail::selectedProjectBatch(detail::Stores::cached), widest);
    EXPECT_EQ(detail::selectedProjectBatch(detail::Stores::streaming), widest);
}

// Leaving depth or zOverW out changes nothing in the fields that are written,
// in every build and through Camera::project.
TEST(ProjectBatch, FieldsLeftOutAreNotWrittenAndChangeNothingElse) {
    const CameraCase c = cameras()[0];
    const std::vector<Vec3> points = pointsFor(c, 1001, 5);
    const Fields all =
        runBuild(detail::selectedProjectBatch(detail::Stores::cached), c.camera, points);
    const auto check = [&](const Fields& out, bool withDepth, bool withZOverW,
                           const std::string& build) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ImagePoint expected{all.x()[i], all.y()[i], withDepth ? all.depth()[i] : -7.0,
                                      withZOverW ? all.zOverW()[i] : -7.0};
            ASSERT_TRUE(sameBits(out.at(i), expected)) << build << ", point " << i;
        }
    };
    for (int choice = 0; choice < 4; ++choice) {
        const bool withDepth = choice & 1;
        const bool withZOverW = choice & 2;
        Fields out(points.size(), -7.0);
        ImagePoints spans{out.x(), out.y(), {}, {}};
        if (withDepth) spans.depth = out.depth();
        if (withZOverW) spans.zOverW = out.zOverW();
        c.camera.project(points, spans);
        check(out, withDepth, withZOverW, "dispatched, choice " + std::to_string(choice));
        for (const auto& [name, build] : builds()) {
            for (const detail::Stores stores :
                 {detail::Stores::cached, detail::Stores::streaming}) {
                Fields direct(points.size(), -7.0);
                detail::BatchOutput pointers = direct.pointers();
                if (!withDepth) pointers.depth = nullptr;
                if (!withZOverW) pointers.zOverW = nullptr;
                build(c.camera.worldToImage, points.data(), pointers, points.size(), stores);
                check(direct, withDepth, withZOverW, name + ", choice " + std::to_string(choice));
            }
        }
    }
}

TEST(ProjectBatch, ProjectsAsManyPointsAsEverySpanHolds) {
    const CameraCase c = cameras()[1];
    const std::vector<Vec3> points = pointsFor(c, 12, 3);
    const double untouched = -1.5;
    for (int shortField = 0; shortField < 5; ++shortField) {
        Fields out(20, untouched);
        ImagePoints spans = out.spans();
        std::span<double>* fields[] = {&spans.x, &spans.y, &spans.depth, &spans.zOverW};
        if (shortField < 4) *fields[shortField] = fields[shortField]->first(10);
        const std::size_t expectedCount = shortField < 4 ? 10 : 12;
        c.camera.project(points, spans);
        for (std::size_t i = 0; i < expectedCount; ++i) {
            ASSERT_TRUE(sameBits(out.at(i), c.camera.project(points[i]))) << shortField;
        }
        for (std::size_t i = expectedCount; i < 20; ++i) {
            ASSERT_TRUE(sameBits(out.at(i), {untouched, untouched, untouched, untouched}))
                << "field " << shortField << " point " << i;
        }
    }
}

}  // namespace
}  // namespace orbitview
