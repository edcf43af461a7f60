#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbitview {

// The camera models of a sparse model, by their numeric id in the binary form.
enum class ColmapCameraModel : std::int32_t {
    simplePinhole = 0,
    pinhole = 1,
    simpleRadial = 2,
    radial = 3,
    opencv = 4,
    opencvFisheye = 5,
    fullOpencv = 6,
    fov = 7,
    simpleRadialFisheye = 8,
    radialFisheye = 9,
    thinPrismFisheye = 10,
    radTanThinPrismFisheye = 11,
    simpleDivision = 12,
    division = 13,
    simpleFisheye = 14,
    fisheye = 15,
    eucm = 16,
    equirectangular = 17,
};

// The model of a numeric id or of a name such as "OPENCV"; nothing for an unknown one.
std::optional<ColmapCameraModel> colmapModelFromId(std::int32_t id);
std::optional<ColmapCameraModel> colmapModelFromName(std::string_view name);

// The name as the text form writes it, such as "SIMPLE_RADIAL"; empty for a value outside
// the enumeration.
std::string_view colmapModelName(ColmapCameraModel model);
// How many parameters the model has (the binary form does not store the count); -1 for a
// value outside the enumeration.
int colmapParamCount(ColmapCameraModel model);

}  // namespace orbitview
