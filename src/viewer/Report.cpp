/*
 * Describes the viewer's state as JSON and writes it to a file. reportJson gathers the selection,
 * the image looked through or else the orbit view's matrices, and the counts, with small helpers
 * for a point, its track and an image. It only reads the viewer, so the text reflects the last
 * click and the last orbit view drawn. The ordered JSON type keeps the keys in the order they are
 * added here.
 */
#include <orbitview/viewer/SelectionPanel.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace orbitview::viewer {

namespace {

using Json = nlohmann::ordered_json;

Json pointJson(const Scene& s, std::size_t point) {
    const Vec3 p = s.points()[point];
    const std::vector<Observation> track = trackOf(s, point);
    Json out = {{"kind", "point"}, {"id", pointId(s, point)}, {"position", {p.x, p.y, p.z}}};
    // Colours and errors are optional in a scene. Each is written only when its array covers the
    // whole cloud, which also keeps these indices within it.
    if (s.rgb.size() == 3 * s.size())
        out["colour"] = {s.rgb[3 * point], s.rgb[3 * point + 1], s.rgb[3 * point + 2]};
    if (s.tracks.errors.size() == s.size()) out["error"] = s.tracks.errors[point];
    out["track_length"] = track.size();
    // The file's own figure is "error" above; this one is computed from the track's projections,
    // and the key is absent when no observation has both a keypoint and a projection.
    if (const auto mean = meanError(track)) out["mean_error"] = *mean;
    return out;
}

Json trackJson(const Scene& s, std::size_t point) {
    Json track = Json::array();
    for (const Observation& o : trackOf(s, point)) {
        Json entry = {{"image_id", o.imageId}, {"keypoint_index", o.keypointIndex}};
        // An image that was left out has index -1 and so no name here, but its observation still
        // appears under its id.
        if (o.image >= 0) entry["image_name"] = s.images[static_cast<std::size_t>(o.image)].name;
        if (o.hasKeypoint) entry["keypoint"] = {o.keypointX, o.keypointY};
        if (o.projected) entry["projection"] = {o.projectionX, o.projectionY};
        if (o.hasKeypoint && o.projected) entry["error"] = o.error;
        track.push_back(entry);
    }
    return track;
}

Json imageJson(const Scene& s, std::size_t index) {
    const SceneImage& image = s.images[index];
    std::size_t observations = 0;
    // The comparison adds 1 for each keypoint that observes a point of the cloud: {4, -1, 0} gives
    // 2 observations of 3 keypoints.
    for (const std::int64_t point : image.keypointPoints) observations += point >= 0;
    return {{"kind", "image"},
            {"id", image.id},
            {"name", image.name},
            {"camera_id", image.cameraId},
            {"model", image.cameraModel},
            {"width", image.intrinsics.width},
            {"height", image.intrinsics.height},
            {"params", image.cameraParams},
            {"keypoints", image.keypointPoints.size()},
            {"observations", observations}};
}

}  // namespace

std::string reportJson(const SceneViewer& v) {
    const Scene& s = v.scene;
    Json out;
    const Selection& picked = v.picked;
    if (picked.kind == Selection::Kind::point && picked.index < s.size()) {
        out["selection"] = pointJson(s, picked.index);
        out["track"] = trackJson(s, picked.index);
        // A distance needs both ends, the point picked now and the one before it; it is in the
        // cloud's own units.
        if (v.measuring && v.previousPoint) {
            const Vec3 a = s.points()[*v.previousPoint], b = s.points()[picked.index];
            out["measure"] = {{"from", pointId(s, *v.previousPoint)},
                              {"to", pointId(s, picked.index)},
                              {"distance", (b - a).length()}};
        }
    } else if (picked.kind == Selection::Kind::image && picked.index < s.images.size()) {
        out["selection"] = imageJson(s, picked.index);
    } else {
        out["selection"] = nullptr;
    }
    // The sign is tested before the cast, since a negative index would become a huge unsigned one.
    const bool through = v.lookingThrough && v.selected >= 0 &&
                         static_cast<std::size_t>(v.selected) < s.images.size();
    // Both arms are made Json because a conditional needs one common type, which an id and nullptr
    // lack.
    out["looking_through"] =
        through ? Json(s.images[static_cast<std::size_t>(v.selected)].id) : Json(nullptr);
    // The matrices the orbit view was drawn with, for the camera of its picture.
    out["orbit_view"] = through ? Json(nullptr)
                                : Json{{"projection", v.orbitView.projection},
                                       {"modelview", v.orbitView.modelview},
                                       {"width", v.orbitView.width},
                                       {"height", v.orbitView.height}};
    out["counts"] = {{"points", s.size()},
                     {"shown", v.overlays.shown.count},
                     {"images", s.images.size()},
                     {"images_left_out", s.skipped.size()}};
    return out.dump(2) + "\n";
}

std::string reportPath(const SceneViewer& v) {
    // The path asked for comes first, then the screenshot's with its extension replaced (shot.png
    // gives shot.json), then a fixed name in the current folder.
    if (v.report) return *v.report;
    if (v.screenshot)
        return std::filesystem::path(*v.screenshot).replace_extension(".json").string();
    return "orbitview-report.json";
}

std::string writeReport(const SceneViewer& v, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << reportJson(v);
    // Closing flushes the buffer, so the one test after it catches a failed open, write or flush.
    // An empty string tells the caller that all went well.
    out.close();
    if (!out) return path + ": cannot write the report";
    return {};
}

}  // namespace orbitview::viewer
