/*
 * Loads a scene from a sparse model folder, a transforms.json or a PLY file, and finds the box
 * that frames it. loadScene inspects the path and hands it to one of three loaders; the folder and
 * transforms loaders both arrive at a ColmapModel, whose images addImages turns into scene images.
 * A file that cannot be read ends the load with a FormatError, while a single unusable image is
 * left out and accounted for in scene.skipped. framingBox needs nothing but the loaded scene.
 */
#include <orbitview/camera/formats/ColmapCameraModels.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapTransforms.h>
#include <orbitview/camera/formats/ImageNames.h>
#include <orbitview/camera/formats/ImagingIntrinsics.h>
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/camera/formats/TransformsJson.h>
#include <orbitview/viewer/Scene.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <system_error>
#include <unordered_map>

namespace orbitview::viewer {

namespace fs = std::filesystem;

namespace {

FormatError problem(const fs::path& file, std::string message) {
    return FormatError{file.string(), std::nullopt, std::nullopt, std::move(message), true};
}

// The images/ folder beside the sparse/ folder that holds the model, or beside the model
// folder itself.
fs::path colmapImagesFolder(const fs::path& modelFolder) {
    // Made absolute first, so that a relative path such as "." has parents to climb through.
    const fs::path folder = fs::absolute(modelFolder).lexically_normal();
    // Climbs towards the root and stops at the nearest folder named sparse: /data/room/sparse/0
    // gives /data/room/images. Without one, /data/model gives /data/images.
    for (fs::path p = folder; p.has_relative_path(); p = p.parent_path()) {
        if (p.filename() == "sparse") return p.parent_path() / "images";
        if (p.filename().empty()) continue;
    }
    return folder.parent_path() / "images";
}

// Each image's keypoints, with the cloud index of their 3-D points (-1 for an id the
// points file does not hold).
void addKeypoints(const ColmapImage& image,
                  const std::unordered_map<std::uint64_t, std::int64_t>& pointIndex,
                  SceneImage& out) {
    out.keypoints = image.points2D;
    out.keypointPoints.reserve(image.point3DIds.size());
    for (const std::uint64_t id : image.point3DIds) {
        // The end iterator stands for both cases without a point, the file's "no point" mark and
        // an id missing from the cloud. Each still adds an entry, so entry i keeps belonging to
        // keypoint i.
        const auto found = id == colmapNoPoint3D ? pointIndex.end() : pointIndex.find(id);
        out.keypointPoints.push_back(found == pointIndex.end() ? -1 : found->second);
    }
}

void addImages(const ColmapModel& model, const fs::path& photoFolder, Scene& scene) {
    // Maps a point's id to its position in the cloud; if an id is repeated, emplace keeps the
    // first.
    std::unordered_map<std::uint64_t, std::int64_t> pointIndex;
    for (std::size_t i = 0; i < model.points.ids.size(); ++i)
        pointIndex.emplace(model.points.ids[i], static_cast<std::int64_t>(i));
    // Holds pointers into model.cameras, which stays unchanged for as long as this map is used.
    std::unordered_map<std::uint32_t, const ColmapCamera*> cameras;
    for (const ColmapCamera& c : model.cameras) cameras[c.id] = &c;
    scene.images.reserve(model.images.size());
    // A camera that cannot make an image is not looked through: its images are left out, in
    // one line for the camera.
    std::map<std::uint32_t, std::pair<std::string, std::size_t>> blind;
    for (const ColmapImage& image : model.images) {
        // Each image's cameraId has to be among the model's cameras: at() throws for one that is
        // not.
        const auto intrinsics = intrinsicsFromColmap(*cameras.at(image.cameraId));
        if (!intrinsics) {
            scene.skipped.push_back(image.name + ": " + intrinsics.error().message);
            continue;
        }
        if (const std::string fault = imagingFault(intrinsics.value()); !fault.empty()) {
            // The first use of a camera creates its entry with a count of 0, so only its first
            // image writes the message and the later ones just add to the count.
            auto& [first, count] = blind[image.cameraId];
            if (count++ == 0)
                first = image.name + ": camera " + std::to_string(image.cameraId) + ": " + fault;
            continue;
        }
        // The photo is read by the image's name: only a name that stays inside its folder.
        if (const std::string fault = imageNameFault(image.name); !fault.empty()) {
            scene.skipped.push_back(quotedImageName(image.name) + ": " + fault);
            continue;
        }
        SceneImage out;
        out.id = image.id;
        out.name = image.name;
        out.intrinsics = intrinsics.value();
        out.pose = colmapImagePinhole(image, intrinsics.value());
        out.photo = photoFolder / image.name;
        const ColmapCamera& camera = *cameras.at(image.cameraId);
        out.cameraId = camera.id;
        out.cameraModel = std::string(colmapModelName(camera.model));
        out.cameraParams = camera.params;
        addKeypoints(image, pointIndex, out);
        scene.images.push_back(std::move(out));
    }
    for (const auto& [id, left] : blind) {
        // The count includes the image named in the message, so it is at least 1. Three images of
        // one such camera give one line, ending in "(and 2 other images of the camera)".
        const std::size_t others = left.second - 1;
        scene.skipped.push_back(others == 0 ? left.first
                                            : left.first + " (and " + std::to_string(others) +
                                                  (others == 1 ? " other image" : " other images") +
                                                  " of the camera)");
    }
}

Result<Scene> loadColmap(const fs::path& folder, const std::optional<fs::path>& photos) {
    auto model = readColmapModel(folder);
    if (!model) return model.error();
    Scene scene;
    // The images come before the moves below, because addImages reads the point ids that are then
    // moved out of the model.
    addImages(model.value(), photos.value_or(colmapImagesFolder(folder)), scene);
    ColmapPoints3D& p = model.value().points;
    scene.xyz = std::move(p.xyz);
    scene.rgb = std::move(p.rgb);
    // Filled by position: the order has to follow the fields of SceneTracks, whose last two have
    // the same type and could be swapped unnoticed.
    scene.tracks = {std::move(p.ids), std::move(p.errors), std::move(p.trackStarts),
                    std::move(p.trackImageIds), std::move(p.trackPoint2D)};
    return scene;
}

Result<Scene> loadPly(const fs::path& file) {
    auto cloud = readPly(file);
    if (!cloud) return cloud.error();
    // Only the cloud is filled in; the images and tracks stay empty.
    Scene scene;
    scene.xyz = std::move(cloud.value().xyz);
    scene.rgb = std::move(cloud.value().rgb);
    return scene;
}

Result<Scene> loadTransforms(const fs::path& file, const std::optional<fs::path>& photos) {
    const auto transforms = readTransformsJson(file);
    if (!transforms) return transforms.error();
    const auto model = colmapFromTransforms(transforms.value());
    if (!model) {
        FormatError error = model.error();
        // An error from the conversion may name no file, so the transforms file is put in.
        if (error.file.empty()) error.file = file.string();
        return error;
    }
    Scene scene;
    // The cloud is loaded before the images are added, since it replaces the whole scene. Its path
    // is taken relative to the transforms file's folder, once the name has passed the check.
    if (const auto& ply = transforms.value().plyFilePath) {
        if (const std::string fault = imageNameFault(*ply); !fault.empty())
            return FormatError{file.string(), std::nullopt, std::nullopt,
                               "ply_file_path " + quotedImageName(*ply) + ": " + fault};
        auto loaded = loadPly(file.parent_path() / *ply);
        if (!loaded) return loaded.error();
        scene = std::move(loaded.value());
    }
    addImages(model.value(), photos.value_or(file.parent_path()), scene);
    // A given photo folder may be flat: when photos/frames/a.png does not exist, frames/a.png is
    // looked for as photos/a.png instead.
    if (photos)
        for (SceneImage& image : scene.images)
            if (!fs::exists(image.photo)) image.photo = *photos / fs::path(image.name).filename();
    return scene;
}

bool startsWith(const fs::path& file, std::string_view prefix) {
    std::ifstream in(file, std::ios::binary);
    std::string head(prefix.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file that cannot be opened or is shorter than the prefix leaves the stream failed, and so
    // does not match.
    return in && head == prefix;
}

// Needs at least one value, as size() - 1 would wrap round. The rank is rounded down: of 11
// values, 0.98 takes index 9. The values are reordered but none is lost, so the same vector can be
// asked again.
double percentile(std::vector<double>& values, double fraction) {
    const auto at = values.begin() +
                    static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

}  // namespace

Result<Scene> loadScene(const fs::path& path, const std::optional<fs::path>& imagesFolder) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return problem(path, "no such file or folder");
    // Checked before anything is loaded, so that a wrong folder is reported as such and not as
    // missing photos.
    if (imagesFolder && !fs::is_directory(*imagesFolder))
        return problem(*imagesFolder, "the images folder is not a folder");
    if (fs::is_directory(status)) return loadColmap(path, imagesFolder);
    // Its first bytes are asked for below: a pipe would wait for a writer.
    if (!fs::is_regular_file(status))
        return problem(path, "not a regular file, nor a sparse model folder");
    const std::string extension = path.extension().string();
    // The first bytes are tried too, so a PLY file is recognised whatever its extension, even
    // .json.
    if (extension == ".ply" || startsWith(path, "ply")) return loadPly(path);
    if (extension == ".json") return loadTransforms(path, imagesFolder);
    return problem(path,
                   "not a sparse model folder, a transforms.json or a PLY file (by its name and "
                   "first bytes)");
}

Box framingBox(const Scene& scene) {
    // Declared out here because source may point into it until the end of the function.
    std::vector<Vec3> eyes;
    std::span<const Vec3> source = scene.points();
    if (source.empty()) {
        for (const SceneImage& image : scene.images) {
            const Matrix3 rt = image.pose.rotation.transposed();
            eyes.push_back(-1.0 * (rt * image.pose.translation));
        }
        source = eyes;
    }
    if (source.empty()) return {Vec3(-0.5, -0.5, -0.5), Vec3(0.5, 0.5, 0.5)};
    // At least 1, or the loop below would not advance. A million points give a stride of 10 and
    // 100,000 samples; below 200,000 every point is taken.
    const std::size_t stride = std::max<std::size_t>(1, source.size() / 100000);
    std::array<std::vector<double>, 3> axes;
    for (std::size_t i = 0; i < source.size(); i += stride) {
        axes[0].push_back(source[i].x);
        axes[1].push_back(source[i].y);
        axes[2].push_back(source[i].z);
    }
    std::array<double, 3> low{}, high{};
    for (int a = 0; a < 3; ++a) {
        // Percentiles instead of the extremes keep a few stray points from stretching the box.
        low[a] = percentile(axes[a], 0.02);
        high[a] = percentile(axes[a], 0.98);
    }
    double largest = 0;
    for (int a = 0; a < 3; ++a) largest = std::max(largest, high[a] - low[a]);
    // Every axis is flat, as with a single camera: a length of 1 then puts a unit cube around it.
    if (largest <= 0) largest = 1;
    for (int a = 0; a < 3; ++a)
        if (high[a] - low[a] <= 0) {
            // Widened evenly about its middle: with lengths 4, 2 and 0, a flat axis at 1 becomes
            // -1 to 3.
            low[a] -= 0.5 * largest;
            high[a] += 0.5 * largest;
        }
    return {Vec3(low[0], low[1], low[2]), Vec3(high[0], high[1], high[2])};
}

}  // namespace orbitview::viewer
