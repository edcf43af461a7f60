#pragma once

#include <gtest/gtest.h>
#include <orbitview/camera/fit/ModelCamera.h>
#include <orbitview/camera/formats/ColmapCameraModels.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orbitview::test {

// A pose that is neither the identity nor axis-aligned, so that a fit that loses it shows.
inline Pinhole fitPose() {
    return {
        {1.0, 1.0, 0.0, 0.0, 0.0}, rotationFromRodrigues({0.2, -0.35, 0.1}), Vec3{0.3, -0.2, 1.5}};
}

// A camera of a sparse model's camera model at fitPose(), 160 by 120 pixels unless given.
struct ModelFixture {
    std::string model;
    std::vector<double> params;
    std::int32_t width = 160, height = 120;

    ColmapCameraModel id() const { return *colmapModelFromName(model); }
    AnyCamera camera() const {
        auto made = modelCamera(id(), params, fitPose(), width, height);
        EXPECT_TRUE(made.ok()) << model << ": " << made.error().describe();
        return made.value();
    }
};

}  // namespace orbitview::test
