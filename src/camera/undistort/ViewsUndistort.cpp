/*
 * Turns each source camera of a sparse model into a rig of square pinhole views that share its
 * centre, and resamples the source images to match. viewsOfCameras builds the views, viewsModel
 * rewrites cameras, rigs, frames, images, keypoints and tracks from them, and
 * undistortModelToViews writes that model and then has worker threads run writeViews on one source
 * image at a time. Both halves rely on the views coming out in the same order, since view j gives
 * the camera id, the image id, the folder and the map.
 */
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/interop/Quaternion.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/ViewsUndistort.h>
#include <orbitview/camera/undistort/detail/RunRows.h>
#include <orbitview/camera/undistort/detail/UndistortImages.h>
#include <orbitview/camera/undistort/detail/UndistortedBorder.h>
#include <orbitview/image/ImageFile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace orbitview {

namespace {

namespace fs = std::filesystem;

// A source camera in its own frame, and its views in that frame.
struct CameraViews {
    AnyCamera source;
    std::vector<PinholeView> views;
    std::size_t index;  // in the model's cameras
};

// Keyed by the source camera's id, while index keeps its position in model.cameras, from which the
// new ids are derived. The first camera that cannot be converted ends the whole call with its
// error.
Result<std::map<std::uint32_t, CameraViews>> viewsOfCameras(const ColmapModel& model,
                                                            const PinholeViewsOptions& options) {
    std::map<std::uint32_t, CameraViews> out;
    for (std::size_t i = 0; i < model.cameras.size(); ++i) {
        const ColmapCamera& camera = model.cameras[i];
        const std::string where = "camera " + std::to_string(camera.id) + ": ";
        const auto k = intrinsicsFromColmap(camera);
        if (!k) return k.error();
        // With an identity pose, each view's rotation is relative to the source camera, so it can
        // be multiplied onto the pose of whichever image uses that camera.
        const Pinhole own{k.value().pinhole, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)};
        AnyCamera source = cameraFromPinhole(own, k.value().width, k.value().height);
        if (k.value().lens != LensKind::none) {
            auto lens = lensCameraOf(own, k.value());
            if (!lens) return lens.error();
            source = lens.value();
        }
        std::vector<PinholeView> views = pinholeViews(source, options);
        // viewsModel reads views[0] and the entries up to k without a check, so an empty list has
        // to stop here.
        if (views.empty())
            return detail::undistortFailure(where + "has no pinhole views (its focal length?)");
        out.emplace(camera.id, CameraViews{source, std::move(views), i});
    }
    return out;
}

Quaternion quaternionOf(const Matrix3& r) { return quaternionFromRotation(r); }

}  // namespace

Result<ColmapModel> viewsModel(const ColmapModel& model, const PinholeViewsOptions& options) {
    if (const std::string fault = pinholeViewsOptionsFault(options); !fault.empty())
        return detail::undistortFailure(fault);
    const auto cameras = viewsOfCameras(model, options);
    if (!cameras) return cameras.error();
    // The number of views per camera: explicit rotations take precedence over faces. Every id
    // below is built on this stride.
    const std::size_t k = options.rotations.empty() ? static_cast<std::size_t>(options.faces)
                                                    : options.rotations.size();
    const std::size_t most = std::max(model.cameras.size(), model.images.size());
    // The largest id is most * k. Dividing the limit instead of multiplying keeps the test itself
    // from overflowing: with k = 6, up to 715827882 records pass.
    if (most > (std::size_t{0xFFFFFFFF} - 1) / k)
        return detail::undistortFailure("the model's " + std::to_string(most) + " records times " +
                                        std::to_string(k) +
                                        " views are more than 32-bit ids can number");
    // Ids start at 1 and cannot collide while view < k: with k = 6, index 2 and view 3 give 16.
    // Cameras and images both use it, each with their own index.
    auto id = [&](std::size_t index, std::size_t view) {
        return static_cast<std::uint32_t>(index * k + view + 1);
    };
    ColmapModel out;
    for (const auto& [cameraId, c] : cameras.value()) {
        (void)cameraId;
        ColmapRig rig{static_cast<std::uint32_t>(c.index + 1), {}};
        for (std::size_t j = 0; j < k; ++j) {
            const PinholeView& view = c.views[j];
            CameraIntrinsics intrinsics;
            intrinsics.pinhole = view.pinhole.intrinsics;
            intrinsics.width = view.size;
            intrinsics.height = view.size;
            auto written =
                colmapFromIntrinsics(id(c.index, j), intrinsics, ColmapCameraModel::pinhole);
            if (!written) return written.error();
            out.cameras.push_back(std::move(written).value());
            ColmapRigSensor sensor;
            sensor.sensor = {ColmapSensorType::camera, id(c.index, j)};
            sensor.hasPose = j > 0;
            // From view 0's frame back to the source camera's, then on to view j's. View 0 is the
            // rig's reference and has no pose; no translation is set because the views share one
            // centre.
            if (j > 0)
                sensor.rotation = quaternionOf(view.rotation * c.views[0].rotation.transposed());
            rig.sensors.push_back(sensor);
        }
        out.rigs.push_back(std::move(rig));
    }
    // The map runs in order of the source ids, but the new ids follow positions in the model. With
    // source ids 7 and 3 at positions 0 and 1, camera 3 is visited first and its larger new ids
    // come out ahead.
    std::sort(out.cameras.begin(), out.cameras.end(),
              [](const ColmapCamera& a, const ColmapCamera& b) { return a.id < b.id; });
    std::sort(out.rigs.begin(), out.rigs.end(),
              [](const ColmapRig& a, const ColmapRig& b) { return a.id < b.id; });
    // Where each keypoint of each source image went: (image id, keypoint) by (image id, keypoint).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>
        moved;
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        const ColmapImage& image = model.images[i];
        const auto c = cameras.value().find(image.cameraId);
        if (c == cameras.value().end())
            return detail::undistortFailure("image " + std::to_string(image.id) +
                                            " names a missing camera");
        const Matrix3 r = rotationFromQuaternion(image.rotation);
        const Matrix3 r0 = c->second.views[0].rotation;
        // The frame's pose is that of view 0, the rig's reference. Applying sensor j's rotation to
        // it gives view.rotation * r, the same pose the image of view j gets below.
        ColmapFrame frame{static_cast<std::uint32_t>(i + 1),
                          static_cast<std::uint32_t>(c->second.index + 1),
                          quaternionOf(r0 * r),
                          r0 * image.translation,
                          {}};
        // points2D is a flat list of x, y pairs, so at has two values per keypoint, while held has
        // one entry per keypoint: the index of its view, or a negative number for none.
        std::vector<double> at(image.points2D.size());
        const std::vector<int> held =
            viewsHolding(c->second.source, c->second.views, image.points2D, at, 1);
        // The k images pushed next sit from first onwards in view order, so first + held[p] finds
        // the one that takes keypoint p.
        const std::size_t first = out.images.size();
        for (std::size_t j = 0; j < k; ++j) {
            const PinholeView& view = c->second.views[j];
            ColmapImage v;
            v.id = id(i, j);
            v.rotation = quaternionOf(view.rotation * r);
            v.translation = view.rotation * image.translation;
            v.cameraId = id(c->second.index, j);
            v.name = view.name + "/" + image.name;
            out.images.push_back(std::move(v));
            frame.data.push_back({{ColmapSensorType::camera, id(c->second.index, j)}, id(i, j)});
        }
        for (std::size_t p = 0; p < held.size(); ++p) {
            if (held[p] < 0) continue;
            ColmapImage& v = out.images[first + static_cast<std::size_t>(held[p])];
            // Recorded before the push, while the size still equals the index this keypoint is
            // about to get: 0 for the first in a view, 1 for the second.
            moved[{image.id, static_cast<std::uint32_t>(p)}] = {
                v.id, static_cast<std::uint32_t>(v.point3DIds.size())};
            v.points2D.insert(v.points2D.end(), {at[2 * p], at[2 * p + 1]});
            // The point's id carries over unchanged, as the points themselves are copied and only
            // their tracks are rewritten.
            v.point3DIds.push_back(image.point3DIds[p]);
        }
        out.frames.push_back(std::move(frame));
    }
    out.points = model.points;
    ColmapPoints3D& points = out.points;
    // Offsets with one more entry than there are points. Tracks of 3 and 2 observations start as
    // 0, 3, 5; if the first loses one, they become 0, 2, 4.
    std::vector<std::uint64_t> starts{0};
    std::vector<std::uint32_t> imageIds, point2D;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            const auto it = moved.find({points.trackImageIds[j], points.trackPoint2D[j]});
            // The keypoint fell in no view, so its observation goes. The point stays even if its
            // track ends up empty, which keeps the point ids held by the images valid.
            if (it == moved.end()) continue;
            imageIds.push_back(it->second.first);
            point2D.push_back(it->second.second);
        }
        starts.push_back(imageIds.size());
    }
    points.trackStarts = std::move(starts);
    points.trackImageIds = std::move(imageIds);
    points.trackPoint2D = std::move(point2D);
    return out;
}

namespace {

// Decodes the source image once and resamples it into every view of its camera. A failure returns
// at once and leaves the views already written in place.
Status writeViews(const ColmapModel& model, const std::map<std::uint32_t, CameraViews>& cameras,
                  std::size_t imageIndex,
                  const std::map<std::uint32_t, std::vector<ImageMap>>& maps,
                  const fs::path& imagesDir, const fs::path& outImages,
                  const ModelUndistortOptions& options) {
    const ColmapImage& image = model.images[imageIndex];
    const CameraViews& c = cameras.at(image.cameraId);
    Result<Image8> read = readImageFile(
        imagesDir / image.name, ImageSize{detail::widthOf(c.source), detail::heightOf(c.source)});
    if (!read) {
        FormatError error = read.error();
        error.fileSystem = true;
        return error;
    }
    const Image8& source = read.value();
    const ImageView in{
        source.pixels.data(), source.width,
        source.height,        source.channels,
        PixelType::uint8,     static_cast<std::size_t>(source.width) * source.channels};
    for (std::size_t j = 0; j < c.views.size(); ++j) {
        const ImageMap& map = maps.at(image.cameraId)[j];
        Image8 target{map.width, map.height, source.channels, {}};
        target.pixels.resize(static_cast<std::size_t>(map.width) * map.height * source.channels);
        const MutableImageView o{
            target.pixels.data(), map.width,
            map.height,           source.channels,
            PixelType::uint8,     static_cast<std::size_t>(map.width) * source.channels};
        // A single thread, because the images themselves are already spread over the workers.
        if (!remap(in, map, o, options.interpolation, {}, 1))
            return detail::undistortFailure((imagesDir / image.name).string() +
                                            ": cannot remap the image");
        const fs::path out = outImages / c.views[j].name / image.name;
        // symlink_status does not follow links, so a dangling link at the target also counts as
        // existing.
        if (!options.overwrite && fs::exists(fs::symlink_status(out)))
            return detail::undistortFailure(out.string() +
                                            ": the file exists; nothing is written over it unless "
                                            "asked to overwrite");
        std::error_code made;
        // image.name may contain folders of its own, so the parent can be deeper than the view's
        // folder.
        fs::create_directories(out.parent_path(), made);
        if (Status s = detail::writeImageInPlace(out, target, options.jpegQuality); !s) {
            FormatError error = s.error();
            error.fileSystem = true;
            return error;
        }
    }
    return {};
}

}  // namespace

// The checks run before anything is created, and the model is written before the images, so a
// failure on an image leaves the sparse model on disk.
Status undistortModelToViews(const ColmapModel& model, const fs::path& imagesDir,
                             const fs::path& outDir, const PinholeViewsOptions& views,
                             const ModelUndistortOptions& options) {
    if (const Status checked = checkModelUndistortion(model, imagesDir, outDir, options); !checked)
        return checked;
    const auto out = viewsModel(model, views);
    if (!out) return out.error();
    // viewsModel does not hand out its views; the same model and options give them again, so the
    // pixels match the cameras just written.
    const auto cameras = viewsOfCameras(model, views);
    if (!cameras) return cameras.error();
    std::error_code code;
    fs::create_directories(outDir / "sparse", code);
    if (code)
        return detail::undistortFailure((outDir / "sparse").string() + ": " + code.message(), true);
    if (const Status s = writeColmapModel(outDir / "sparse", out.value(), ColmapForm::binary); !s)
        return s;
    // One map per view, in the order of c.views, which writeViews indexes with the same j. They
    // are built once per camera before the workers start, and only read from then on.
    std::map<std::uint32_t, std::vector<ImageMap>> maps;
    for (const auto& [id, c] : cameras.value())
        for (const PinholeView& view : c.views)
            maps[id].push_back(
                buildMap(c.source, AnyCamera(cameraFromPinhole(view.pinhole, view.size, view.size)),
                         options.threads));
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    Status first;
    const unsigned threads = threadCount(options.threads);
    detail::runRows(threads, threads, 1, [&](std::size_t, std::size_t) {
        // Each worker takes the next unclaimed index from the shared counter until none is left,
        // so no image is handled twice and a slow one does not hold up the others.
        for (std::size_t i = next++; i < model.images.size(); i = next++) {
            const Status s =
                writeViews(model, cameras.value(), i, maps, imagesDir, outDir / "images", options);
            if (!s) {
                const std::lock_guard guard(lock);
                // A Status tests true while it holds no error, so only the earliest failure to get
                // here is kept. The workers still go through the remaining images.
                if (first) first = s;
            }
        }
    });
    return first;
}

}  // namespace orbitview
