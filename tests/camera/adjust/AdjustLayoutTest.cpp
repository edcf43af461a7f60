/*
 * Tests how the bundle adjustment lays out its unknowns: which columns of one parameter vector
 * hold the free camera parameters, poses and points, and what residuals and derivative blocks come
 * from it. The tests build a synthetic model, make a layout from it with some quantities fixed,
 * and take the start vector. They then evaluate at that vector, or at one moved away from it, and
 * compare with cameras and Jacobians obtained separately. The last test feeds in inconsistent
 * models and choices and expects errors.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/adjust/AdjustEvaluate.h>
#include <orbitview/camera/adjust/AdjustLayout.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "AdjustModel.h"

namespace orbitview {
namespace {

using testing::adjustModel;

// Comparing bits is stricter than ==, as it tells +0 from -0.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// fx, fy, cx, cy and k1, k2, p1, p2 of OPENCV; fx, fy, cx, cy and k1..k4 of the fisheye.
constexpr std::uint32_t opencvMask = 0b1111'0'1111u;
// Bit k stands for parameter k, so both masks leave out parameter 4, the skew, which sits between
// the two groups.
constexpr std::uint32_t fisheyeMask = 0b1111'0'1111u;

struct Choice {
    const char* name;
    AdjustChoices choices;
};

// The choices hold a mask per camera, then a fixed flag per image, then one per point; an empty
// flag list fixes nothing. The mask list may be shorter than the camera list, as in the last
// entry. The order of entries matters, because StartParametersGiveTheModelsCameras picks the one
// at index 1.
std::vector<Choice> choiceTable(const ColmapModel& model) {
    std::vector<std::uint8_t> firstPoseFixed(model.images.size(), 0);
    firstPoseFixed[0] = 1;
    std::vector<std::uint8_t> everyOtherPoint(model.points.size(), 0);
    // Points 0, 2, 4 and so on are fixed, so free points lie between fixed ones and a point's
    // index cannot double as its column position.
    for (std::size_t p = 0; p < everyOtherPoint.size(); p += 2) everyOtherPoint[p] = 1;
    return {
        {"intrinsics fixed", {{}, {}, {}}},
        {"first pose fixed, subsets of the lenses",
         {{0b11111, opencvMask, fisheyeMask}, firstPoseFixed, {}}},
        {"only the middle camera's skew and tauY",
         {{0, (1u << 4) | (1u << 18)}, {}, everyOtherPoint}},
        {"every pose and point fixed",
         {{0b00101},
          std::vector<std::uint8_t>(model.images.size(), 1),
          std::vector<std::uint8_t>(model.points.size(), 1)}},
    };
}

// Every entry of every observation's block: at its column, bit for bit the camera's
// projectJacobians at x of the quantity the column holds; the columns -1 exactly where the
// quantity is fixed or the pinhole's derivative is zero for every camera, which it then is.
TEST(AdjustLayout, BlocksAreThePixelJacobiansAtTheirColumns) {
    const ColmapModel model = adjustModel();
    for (const Choice& choice : choiceTable(model)) {
        SCOPED_TRACE(choice.name);
        const auto made = adjustLayoutOf(model, choice.choices);
        ASSERT_TRUE(made) << made.error().describe();
        const AdjustLayout& layout = made.value();
        std::vector<double> x = startParameters(layout);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(layout.columnCount));
        // Moves the unknowns by 0 to 0.006 in a repeating pattern, so code that used the start
        // values instead of x would be caught. The steps are small enough that no point is
        // expected to drop out of view, as the zero count below requires.
        for (std::size_t k = 0; k < x.size(); ++k) x[k] += 1e-3 * static_cast<double>(k % 7);
        const std::size_t n = layout.observations.size();
        // Guards against the loops below passing on a nearly empty layout.
        ASSERT_GT(n, 500u);
        std::vector<double> residuals(2 * n);
        std::vector<ObservationBlock> blocks(n);
        std::vector<ObservationColumns> columns(n);
        EXPECT_EQ(evaluateObservations(layout, x, residuals, blocks), 0u);
        observationColumns(layout, columns);
        for (std::size_t o = 0; o < n; ++o) {
            const AdjustObservation& obs = layout.observations[o];
            const std::size_t c = layout.imageCamera[obs.image];
            const AnyCamera camera = imageCameraAt(layout, obs.image, x);
            const PixelJacobians j = projectJacobians(camera, pointAt(layout, obs.point, x));
            ASSERT_TRUE(j.valid);
            ASSERT_EQ(bits(residuals[2 * o]), bits(j.pixel.x - obs.x));
            ASSERT_EQ(bits(residuals[2 * o + 1]), bits(j.pixel.y - obs.y));
            // The entries the row should have, column by column.
            for (int row = 0; row < 2; ++row) {
                // Camera, pose and point entries are appended in the order the block is expected
                // to hold them, since the comparison below goes pair by pair without sorting.
                std::vector<std::pair<std::int64_t, double>> expected;
                const FreeParameters& free = layout.cameraFree[c];
                const std::int64_t first = layout.cameraColumns[c];
                // A first column of -1 means the camera has nothing free. Columns follow k, not
                // the parameter number: with just parameters 4 and 18 free, they take first and
                // first + 1.
                for (int k = 0; first >= 0 && k < free.count; ++k) {
                    const int p = free.parameter[k];
                    // Pixel x does not depend on fy or cy (1 and 3), nor pixel y on fx, cx or the
                    // skew (0, 2 and 4). Such a parameter keeps its column in the other row.
                    const bool zero = row == 0 ? (p == 1 || p == 3) : (p == 0 || p == 2 || p == 4);
                    if (zero) {
                        ASSERT_EQ(j.dParams[row][p], 0.0) << "parameter " << p;
                    } else {
                        expected.push_back({first + k, j.dParams[row][p]});
                    }
                }
                for (int e = 0; layout.poseColumns[obs.image] >= 0 && e < 6; ++e)
                    expected.push_back({layout.poseColumns[obs.image] + e, j.dPose[row][e]});
                for (int e = 0; layout.pointColumns[obs.point] >= 0 && e < 3; ++e)
                    expected.push_back({layout.pointColumns[obs.point] + e, j.dPoint[row][e]});
                std::vector<std::pair<std::int64_t, double>> actual;
                for (int e = 0; e < observationBlockWidth; ++e) {
                    // Negative columns mark unused entries, which are dropped so that the rest
                    // line up with the expected list.
                    if (columns[o].column[row][e] >= 0)
                        actual.push_back({columns[o].column[row][e], blocks[o].values[row][e]});
                }
                // Must stop the test on a mismatch, because the loop below indexes both lists by
                // the length of one.
                ASSERT_EQ(actual.size(), expected.size()) << "observation " << o;
                for (std::size_t e = 0; e < actual.size(); ++e) {
                    ASSERT_EQ(actual[e].first, expected[e].first) << "observation " << o;
                    ASSERT_EQ(bits(actual[e].second), bits(expected[e].second))
                        << "observation " << o << " column " << actual[e].first;
                }
            }
        }
    }
}

// The parameter vector of the model itself puts every camera where the model has it.
TEST(AdjustLayout, StartParametersGiveTheModelsCameras) {
    const ColmapModel model = adjustModel();
    // This choice mixes fixed and free quantities, so the cameras are put together from both the
    // layout and x.
    const auto layout = adjustLayoutOf(model, choiceTable(model)[1].choices);
    ASSERT_TRUE(layout);
    const std::vector<double> x = startParameters(layout.value());
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        const AnyCamera& start = layout.value().startCameras[i];
        const AnyCamera at = imageCameraAt(layout.value(), i, x);
        const auto poseStart = poseOf(start), poseAt = poseOf(at);
        for (int e = 0; e < 6; ++e) EXPECT_NEAR(poseAt[e], poseStart[e], 1e-15) << i;
        // Zero filling makes the slots past a camera's own parameters compare equal.
        std::array<double, maxCameraParameters> a{}, b{};
        cameraParameters(start, a);
        cameraParameters(at, b);
        for (int k = 0; k < maxCameraParameters; ++k) EXPECT_EQ(bits(a[k]), bits(b[k])) << i;
    }
}

// A point behind its camera: residual and block zero, and counted.
TEST(AdjustLayout, AnUnseenObservationIsZeroAndCounted) {
    ColmapModel model = adjustModel();
    // Default choices leave the points free, so the point's column is a valid index into x.
    const auto layout = adjustLayoutOf(model, {});
    ASSERT_TRUE(layout);
    std::vector<double> x = startParameters(layout.value());
    const AdjustObservation& obs = layout.value().observations[3];
    const std::int64_t point = layout.value().pointColumns[obs.point];
    const AnyCamera camera = imageCameraAt(layout.value(), obs.image, x);
    // Twenty units behind the camera's centre along its axis.
    const auto pose = poseOf(camera);
    // The pose is a rotation vector followed by a translation. The third row of the
    // world-to-camera rotation is the viewing axis in world coordinates: with no rotation and the
    // centre at the origin, the point lands at (0, 0, -20).
    const Matrix3 r = rotationFromRodrigues({pose[0], pose[1], pose[2]});
    const Vec3 centre = cameraCentre(r, {pose[3], pose[4], pose[5]});
    const Vec3 behind = centre + (-20.0) * Vec3{r[6], r[7], r[8]};
    x[point] = behind.x, x[point + 1] = behind.y, x[point + 2] = behind.z;
    const std::size_t n = layout.value().observations.size();
    // Filled with ones so that the zeros checked below must have been written by the evaluation.
    std::vector<double> residuals(2 * n, 1.0);
    std::vector<ObservationBlock> blocks(n);
    const std::size_t unseen = evaluateObservations(layout.value(), x, residuals, blocks);
    // Other images may observe the moved point too, and some may also have it behind them, so the
    // exact count is left open.
    EXPECT_GE(unseen, 1u);
    // Observation 3 owns residuals 2 * 3 and 2 * 3 + 1.
    EXPECT_EQ(residuals[6], 0.0);
    EXPECT_EQ(residuals[7], 0.0);
    for (int row = 0; row < 2; ++row) {
        for (int e = 0; e < observationBlockWidth; ++e) EXPECT_EQ(blocks[3].values[row][e], 0.0);
    }
}

TEST(AdjustLayout, BadChoicesAndModelsAreErrors) {
    const ColmapModel model = adjustModel();
    struct Case {
        const char* name;
        ColmapModel model;
        AdjustChoices choices;
        const char* message;
    };
    // Both broken models differ from the valid one in a single reference. Point ids run from 10 to
    // 209 and camera ids from 1 to 3, so neither new id exists.
    ColmapModel missingPoint = model;
    missingPoint.images[2].point3DIds[1] = 999999;
    ColmapModel missingCamera = model;
    missingCamera.images[5].cameraId = 42;
    const Case cases[] = {
        // PINHOLE's camera is the distorted pinhole without distortion: nineteen parameters.
        {"a pinhole mask beyond nineteen", model, {{1u << 19}, {}, {}}, "camera 1 has 19"},
        {"a fisheye mask beyond nine", model, {{0, 0, 1u << 9}, {}, {}}, "camera 3 has 9"},
        {"more masks than cameras", model, {{0, 0, 0, 0}, {}, {}}, "more parameter masks"},
        {"short fixed poses", model, {{}, {1, 0}, {}}, "one per image"},
        {"short fixed points", model, {{}, {}, {1}}, "one per point"},
        {"a keypoint of a missing point", missingPoint, {}, "names point 999999"},
        {"an image of a missing camera", missingCamera, {}, "names camera 42"},
    };
    // Mask bits count from zero, so 1u << 19 and 1u << 9 are the first bits past nineteen and nine
    // parameters. Matching part of the message checks that the intended fault was reported, not
    // merely that something failed.
    for (const Case& c : cases) {
        const auto layout = adjustLayoutOf(c.model, c.choices);
        ASSERT_FALSE(layout) << c.name;
        EXPECT_NE(layout.error().message.find(c.message), std::string::npos)
            << c.name << ": " << layout.error().message;
    }
}

}  // namespace
}  // namespace orbitview
