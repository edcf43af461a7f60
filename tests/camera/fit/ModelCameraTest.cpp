#include <gtest/gtest.h>
#include <orbitview/camera/fit/ModelCamera.h>
#include <orbitview/camera/formats/ColmapCameraModels.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "FitFixtures.h"

namespace orbitview {
namespace {

// The map is read off intrinsicsFromColmap at zero and the unit vectors: it holds for any
// parameters only if the camera's parameters are affine in the model's. Every model, at
// parameters with no zero among them, against the camera's own parameters.
TEST(ModelParameterMap, GivesEveryModelsCameraParameters) {
    for (std::int32_t id = 0; id < 18; ++id) {
        const ColmapCameraModel model = *colmapModelFromId(id);
        const ModelParameterMap map = modelParameterMap(model);
        ASSERT_TRUE(map.valid) << id;
        ASSERT_EQ(map.modelCount, colmapParamCount(model));
        std::vector<double> params;
        for (int j = 0; j < map.modelCount; ++j)
            params.push_back(0.01 * (j + 1) + (j < 2 ? 300 : 0));
        const auto camera = modelCamera(model, params, test::fitPose(), 160, 120);
        ASSERT_TRUE(camera.ok()) << colmapModelName(model);
        ASSERT_EQ(parameterCount(camera.value()), map.cameraCount);
        std::vector<double> expected(static_cast<std::size_t>(map.cameraCount));
        cameraParameters(camera.value(), expected);
        for (int i = 0; i < map.cameraCount; ++i) {
            double mapped = map.offset[i];
            for (int j = 0; j < map.modelCount; ++j) mapped += map.matrix[i][j] * params[j];
            EXPECT_NEAR(mapped, expected[i], 1e-13 * std::max(1.0, std::abs(expected[i])))
                << colmapModelName(model) << " camera parameter " << i;
        }
    }
}

TEST(ModelParameterMap, TiesOneFocalLengthToFxAndFy) {
    const ModelParameterMap map = modelParameterMap(ColmapCameraModel::simpleRadial);
    EXPECT_EQ(map.matrix[0][0], 1.0);
    EXPECT_EQ(map.matrix[1][0], 1.0);
    EXPECT_EQ(map.offset[2], -0.5);  // COLMAP's cx is ours plus half a pixel
}

TEST(ModelParameterMap, IsInvalidForAValueOutsideTheModels) {
    EXPECT_FALSE(modelParameterMap(static_cast<ColmapCameraModel>(18)).valid);
    EXPECT_FALSE(modelCamera(static_cast<ColmapCameraModel>(-1), {}, test::fitPose(), 4, 4).ok());
}

}  // namespace
}  // namespace orbitview
