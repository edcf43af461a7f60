/*
 * Maps camera models between their numeric id, their name and their number of parameters, all from
 * one table. The id is the index into the table, so the rows must stay in the order of
 * ColmapCameraModel's values, and a new model needs both a value and a row.
 */
#include <orbitview/camera/formats/ColmapCameraModels.h>

#include <array>

namespace orbitview {

namespace {

struct ModelEntry {
    std::string_view name;
    int paramCount;
};

// Indexed by the numeric id.
constexpr std::array<ModelEntry, 18> models{{
    {"SIMPLE_PINHOLE", 3},
    {"PINHOLE", 4},
    {"SIMPLE_RADIAL", 4},
    {"RADIAL", 5},
    {"OPENCV", 8},
    {"OPENCV_FISHEYE", 8},
    {"FULL_OPENCV", 12},
    {"FOV", 5},
    {"SIMPLE_RADIAL_FISHEYE", 4},
    {"RADIAL_FISHEYE", 5},
    {"THIN_PRISM_FISHEYE", 12},
    {"RAD_TAN_THIN_PRISM_FISHEYE", 16},
    {"SIMPLE_DIVISION", 4},
    {"DIVISION", 5},
    {"SIMPLE_FISHEYE", 3},
    {"FISHEYE", 4},
    {"EUCM", 6},
    {"EQUIRECTANGULAR", 2},
}};

// Stands in for a value outside the table, so that entry can return a reference in every case.
constexpr ModelEntry unknown{"", -1};

// An enum can hold a value that was cast from any integer, hence the range check before indexing.
const ModelEntry& entry(ColmapCameraModel model) {
    const auto id = static_cast<std::int32_t>(model);
    if (id < 0 || id >= static_cast<std::int32_t>(models.size())) return unknown;
    return models[static_cast<std::size_t>(id)];
}

}  // namespace

// The range check comes before the cast, so callers get only models that have a row: 17 is
// accepted, 18 and -1 are not.
std::optional<ColmapCameraModel> colmapModelFromId(std::int32_t id) {
    if (id < 0 || id >= static_cast<std::int32_t>(models.size())) return std::nullopt;
    return static_cast<ColmapCameraModel>(id);
}

// The match is exact, including case.
std::optional<ColmapCameraModel> colmapModelFromName(std::string_view name) {
    for (std::size_t id = 0; id < models.size(); ++id) {
        if (models[id].name == name) return static_cast<ColmapCameraModel>(id);
    }
    return std::nullopt;
}

std::string_view colmapModelName(ColmapCameraModel model) { return entry(model).name; }

int colmapParamCount(ColmapCameraModel model) { return entry(model).paramCount; }

}  // namespace orbitview
