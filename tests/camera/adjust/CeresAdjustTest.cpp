/*
 * Checks the Ceres cost function against the layout's own evaluation of the same observations,
 * then solves a whole adjustment through it. Both tests turn a model into an AdjustLayout and a
 * parameter vector x, and the layout's column tables say where in x a camera, pose or point
 * starts. Ceres gets addresses inside x as its parameter blocks, so a solve writes its result
 * there and evaluateObservations can measure the error before and after.
 */
#include <ceres/ceres.h>
#include <gtest/gtest.h>
#include <orbitview/camera/adjust/AdjustEvaluate.h>
#include <orbitview/camera/adjust/ceres/ReprojectionCost.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "AdjustModel.h"

namespace orbitview {
namespace {

// Stricter than ==: bit patterns tell 0.0 from -0.0 and let a NaN match an identical NaN.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// fx, fy, cx, cy and the lens terms each file model has: OPENCV's k1, k2, p1, p2, the fisheye's
// k1..k4; PINHOLE's four alone.
const std::vector<std::uint32_t> fileModelMasks{0b01111, 0b1111'0'1111u, 0b1111'0'1111u};

// The mean is over single residuals, two per observation: one observation off by 3 and 4 gives
// sqrt(25 / 2), about 3.54, not 5.
double rms(std::span<const double> residuals) {
    double sum = 0.0;
    for (double r : residuals) sum += r * r;
    return std::sqrt(sum / static_cast<double>(residuals.size()));
}

double reprojectionRms(const AdjustLayout& layout, std::span<const double> x) {
    std::vector<double> residuals(2 * layout.observations.size());
    std::vector<ObservationBlock> blocks(layout.observations.size());
    EXPECT_EQ(evaluateObservations(layout, x, residuals, blocks), 0u);
    return rms(residuals);
}

// The blocks Ceres gets are the layout's, bit for bit: the same projectJacobians.
TEST(CeresAdjust, CostBlocksAreTheLayoutsBlocks) {
    const ColmapModel model = testing::adjustModel();
    // No pose is fixed here, so the pose columns can index x below without the check for a
    // negative column that the next test needs.
    const auto made = adjustLayoutOf(model, {fileModelMasks, {}, {}});
    ASSERT_TRUE(made);
    const AdjustLayout& layout = made.value();
    const std::vector<double> x = startParameters(layout);
    const std::size_t n = layout.observations.size();
    std::vector<double> residuals(2 * n);
    std::vector<ObservationBlock> blocks(n);
    ASSERT_EQ(evaluateObservations(layout, x, residuals, blocks), 0u);
    for (std::size_t o = 0; o < n; o += 7) {
        const AdjustObservation& obs = layout.observations[o];
        const std::size_t c = layout.imageCamera[obs.image];
        const FreeParameters& free = layout.cameraFree[c];
        const ReprojectionCost cost(layout.startCameras[obs.image], free, obs.x, obs.y);
        const double* parameters[] = {&x[layout.cameraColumns[c]],
                                      &x[layout.poseColumns[obs.image]],
                                      &x[layout.pointColumns[obs.point]]};
        // Ceres Jacobians are row-major with one row per residual: two rows of six for the pose
        // make 12, two rows of three for the point make 6.
        std::vector<double> dCamera(2 * free.count), dPose(12), dPoint(6);
        double* jacobians[] = {dCamera.data(), dPose.data(), dPoint.data()};
        double r[2];
        ASSERT_TRUE(cost.Evaluate(parameters, r, jacobians));
        EXPECT_EQ(bits(r[0]), bits(residuals[2 * o]));
        EXPECT_EQ(bits(r[1]), bits(residuals[2 * o + 1]));
        for (int row = 0; row < 2; ++row) {
            // A row of the layout's block holds the same derivatives end to end: with 8 free
            // camera parameters they are at 0 to 7, the pose at 8 to 13, the point at 14 to 16.
            const double* v = blocks[o].values[row];
            for (int k = 0; k < free.count; ++k)
                ASSERT_EQ(bits(dCamera[row * free.count + k]), bits(v[k])) << o << " " << k;
            for (int e = 0; e < 6; ++e)
                ASSERT_EQ(bits(dPose[row * 6 + e]), bits(v[free.count + e]));
            for (int e = 0; e < 3; ++e)
                ASSERT_EQ(bits(dPoint[row * 3 + e]), bits(v[free.count + 6 + e]));
        }
    }
}

// Poses and points perturbed by a few centimetres and hundredths of a radian (hundreds of pixels
// of reprojection error), the first two poses fixed: Ceres, with the cameras' file-model
// parameters free too, comes back to the reprojection error of the unperturbed model, to within
// what fitting the noise gives back.
TEST(CeresAdjust, RefinesAPerturbedModelBackToItsError) {
    const ColmapModel truth = testing::adjustModel();
    const ColmapModel perturbed = testing::perturbedModel(truth);
    std::vector<std::uint8_t> fixedPoses(truth.images.size(), 0);
    // Moving, turning and scaling the whole scene are seven freedoms that reprojection cannot see.
    // The first fixed pose takes six of them, the distance to the second the scale.
    fixedPoses[0] = fixedPoses[1] = 1;
    const AdjustChoices choices{fileModelMasks, fixedPoses, {}};
    const auto truthLayout = adjustLayoutOf(truth, choices);
    const auto made = adjustLayoutOf(perturbed, choices);
    ASSERT_TRUE(truthLayout && made);
    const AdjustLayout& layout = made.value();
    const double unperturbed =
        reprojectionRms(truthLayout.value(), startParameters(truthLayout.value()));
    std::vector<double> x = startParameters(layout);
    const double before = reprojectionRms(layout, x);

    // One block of the vector per camera, pose and point, the fixed poses their own blocks.
    std::vector<std::array<double, 6>> fixed(layout.startCameras.size());
    std::vector<std::shared_ptr<const SharedIntrinsics>> intrinsics(truth.cameras.size());
    for (std::size_t i = 0; i < layout.startCameras.size(); ++i) {
        const std::size_t c = layout.imageCamera[i];
        // Start cameras are per image but intrinsics per camera, so the first image of a camera
        // supplies the ones its other images share.
        if (!intrinsics[c]) {
            intrinsics[c] = std::make_shared<const SharedIntrinsics>(layout.startCameras[i],
                                                                     layout.cameraFree[c]);
        }
    }
    ceres::Problem problem;
    for (const AdjustObservation& obs : layout.observations) {
        const std::size_t c = layout.imageCamera[obs.image];
        // A negative column marks a pose that is not in x. Its block is in fixed, which has its
        // full size already, so the address stays good through the solve.
        double* pose = layout.poseColumns[obs.image] >= 0 ? &x[layout.poseColumns[obs.image]]
                                                          : fixed[obs.image].data();
        if (layout.poseColumns[obs.image] < 0)
            fixed[obs.image] = poseOf(layout.startCameras[obs.image]);
        problem.AddResidualBlock(new ReprojectionCost(intrinsics[c], obs.x, obs.y), nullptr,
                                 &x[layout.cameraColumns[c]], pose,
                                 &x[layout.pointColumns[obs.point]]);
        // Ceres knows a block only once it has been added, so this has to follow AddResidualBlock.
        if (layout.poseColumns[obs.image] < 0) problem.SetParameterBlockConstant(pose);
    }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    options.max_num_iterations = 100;
    options.function_tolerance = 1e-12;
    options.num_threads = 1;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    ASSERT_TRUE(summary.IsSolutionUsable()) << summary.BriefReport();
    const double after = reprojectionRms(layout, x);
    RecordProperty("unperturbed_rms", std::to_string(unperturbed));
    RecordProperty("perturbed_rms", std::to_string(before));
    RecordProperty("refined_rms", std::to_string(after));
    std::printf(
        "reprojection rms: unperturbed %.6f, perturbed %.3f, refined %.6f px (%d iterations)\n",
        unperturbed, before, after, static_cast<int>(summary.iterations.size()));
    // With an unperturbed rms of 0.5 px the start must be above 5 and the result between 0.4 and
    // 0.5: fitting the noise may lower the error a little, but not by a fifth.
    EXPECT_GT(before, 10.0 * unperturbed);
    EXPECT_LE(after, unperturbed);
    EXPECT_GT(after, 0.8 * unperturbed);
    // The two fixed poses hold the gauge: the points come back to where they were.
    double farthest = 0.0;
    for (std::size_t p = 0; p < layout.startPoints.size(); ++p) {
        const Vec3 d = pointAt(layout, p, x) - truthLayout.value().startPoints[p];
        farthest = std::max(farthest, std::sqrt(d.dot(d)));
    }
    EXPECT_LT(farthest, 0.02);
}

}  // namespace
}  // namespace orbitview
