/*
 * Checks a COLMAP model against the choices of what is free, then numbers the free quantities and
 * collects the observations. The steps build on each other: the camera index of each image comes
 * first, the start cameras are made from it, and the parameter masks are checked against those
 * start cameras. Columns are then handed out by one running counter, cameras before poses before
 * points. The first problem found ends the work with an error and no layout.
 */
#include <orbitview/camera/adjust/AdjustLayout.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <string>
#include <unordered_map>

namespace orbitview {

namespace {

FormatError adjustError(std::string message) { return FormatError{{}, {}, {}, std::move(message)}; }

Result<std::vector<std::uint32_t>> imageCameraIndices(const ColmapModel& model) {
    std::unordered_map<std::uint32_t, std::uint32_t> index;
    // emplace keeps the first entry, so of two cameras with the same id the earlier one is used.
    for (std::size_t c = 0; c < model.cameras.size(); ++c)
        index.emplace(model.cameras[c].id, static_cast<std::uint32_t>(c));
    std::vector<std::uint32_t> out;
    for (const ColmapImage& image : model.images) {
        const auto found = index.find(image.cameraId);
        if (found == index.end()) {
            return adjustError("image " + std::to_string(image.id) + " names camera " +
                               std::to_string(image.cameraId) + ", which the model lacks");
        }
        out.push_back(found->second);
    }
    return out;
}

Status addObservations(const ColmapModel& model, AdjustLayout& layout) {
    std::unordered_map<std::uint64_t, std::uint32_t> index;
    for (std::size_t p = 0; p < model.points.size(); ++p)
        index.emplace(model.points.ids[p], static_cast<std::uint32_t>(p));
    // The leading 0 and one end per image give one more entry than there are images; an image
    // without observations has two equal neighbours.
    layout.imageStarts.push_back(0);
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        const ColmapImage& image = model.images[i];
        // points2D holds x and y in turn, so this also guards the reads at 2k and 2k + 1 below.
        if (image.points2D.size() != 2 * image.point3DIds.size())
            return adjustError("image " + std::to_string(image.id) + ": keypoints and ids differ");
        for (std::size_t k = 0; k < image.point3DIds.size(); ++k) {
            const std::uint64_t id = image.point3DIds[k];
            // A keypoint with no 3-D point constrains nothing and gets no observation.
            if (id == colmapNoPoint3D) continue;
            const auto found = index.find(id);
            if (found == index.end()) {
                return adjustError("image " + std::to_string(image.id) + " keypoint " +
                                   std::to_string(k) + " names point " + std::to_string(id) +
                                   ", which the model lacks");
            }
            layout.observations.push_back({static_cast<std::uint32_t>(i), found->second,
                                           image.points2D[2 * k], image.points2D[2 * k + 1]});
        }
        layout.imageStarts.push_back(layout.observations.size());
    }
    return {};
}

// An empty list fixes nothing; otherwise it has one entry per item, which adjustLayoutOf checks
// before any call.
bool fixedAt(const std::vector<std::uint8_t>& fixed, std::size_t i) {
    return !fixed.empty() && fixed[i] != 0;
}

}  // namespace

Result<AdjustLayout> adjustLayoutOf(const ColmapModel& model, const AdjustChoices& choices) {
    // A shorter mask list is accepted, since cameras past its end keep column -1. The two fixed
    // lists must be empty or of full length because they are indexed by image and by point.
    if (choices.freeParameters.size() > model.cameras.size())
        return adjustError("more parameter masks than cameras");
    if (!choices.fixedPoses.empty() && choices.fixedPoses.size() != model.images.size())
        return adjustError("the fixed poses are not one per image");
    if (!choices.fixedPoints.empty() && choices.fixedPoints.size() != model.points.size())
        return adjustError("the fixed points are not one per point");
    if (!model.points.isConsistent()) return adjustError("the points' arrays disagree");

    AdjustLayout layout;
    auto cameraIndices = imageCameraIndices(model);
    if (!cameraIndices) return cameraIndices.error();
    layout.imageCamera = std::move(cameraIndices).value();
    std::vector<bool> used(model.cameras.size(), false);
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        // Images sharing a camera each get a start camera of their own, as the pose is part of it.
        const ColmapCamera& camera = model.cameras[layout.imageCamera[i]];
        const auto intrinsics = intrinsicsFromColmap(camera);
        if (!intrinsics) return intrinsics.error();
        auto lensCamera = colmapImageCamera(model.images[i], intrinsics.value());
        if (!lensCamera) return lensCamera.error();
        layout.startCameras.push_back(std::move(lensCamera).value());
        used[layout.imageCamera[i]] = true;
    }

    // The next unassigned column. For example, a camera with 2 free parameters, two free poses and
    // one free point get columns 0, 2, 8 and 14, and columnCount is 17.
    std::int64_t column = 0;
    layout.cameraFree.resize(model.cameras.size());
    layout.cameraColumns.assign(model.cameras.size(), -1);
    for (std::size_t c = 0; c < choices.freeParameters.size(); ++c) {
        // Besides leaving unused cameras without columns, this guarantees that the search below
        // finds an image and stops.
        if (!used[c]) continue;
        std::size_t image = 0;
        while (layout.imageCamera[image] != c) ++image;
        const std::uint32_t mask = choices.freeParameters[c];
        // Any bit left after the shift names a parameter the camera lacks: with 4 parameters, mask
        // 15 leaves 0 and passes, while mask 16 leaves 1 and is refused.
        if (mask >> parameterCount(layout.startCameras[image]) != 0) {
            return adjustError("camera " + std::to_string(model.cameras[c].id) + " has " +
                               std::to_string(parameterCount(layout.startCameras[image])) +
                               " parameters; its mask names more");
        }
        layout.cameraFree[c] = freeParametersOf(mask);
        // An empty mask keeps the column at -1, which readers take as fixed intrinsics.
        if (layout.cameraFree[c].count == 0) continue;
        layout.cameraColumns[c] = column;
        column += layout.cameraFree[c].count;
    }
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        layout.poseColumns.push_back(fixedAt(choices.fixedPoses, i) ? -1 : column);
        if (!fixedAt(choices.fixedPoses, i)) column += 6;
    }
    for (std::size_t p = 0; p < model.points.size(); ++p) {
        // The start position is stored for free points too, so that startPoints can be indexed by
        // any point.
        layout.pointColumns.push_back(fixedAt(choices.fixedPoints, p) ? -1 : column);
        if (!fixedAt(choices.fixedPoints, p)) column += 3;
        layout.startPoints.push_back(
            {model.points.xyz[3 * p], model.points.xyz[3 * p + 1], model.points.xyz[3 * p + 2]});
    }
    layout.columnCount = column;
    if (const Status added = addObservations(model, layout); !added) return added.error();
    return layout;
}

}  // namespace orbitview
