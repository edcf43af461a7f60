#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/camera/undistort/UndistortMap.h>
#include <orbitview/camera/undistort/detail/RunRows.h>
#include <orbitview/image/ImageFile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>

namespace orbitview {

namespace {

FormatError failure(std::string message, bool fileSystem = false) {
    FormatError e;
    e.message = std::move(message);
    e.fileSystem = fileSystem;
    return e;
}

// An image file that cannot be read or written, whatever the reason, is one of the file system's
// errors (OSError in Python).
FormatError fileSystemFailure(FormatError error) {
    error.fileSystem = true;
    return error;
}

// The camera of intrinsics in its own frame: the maps and keypoints of every image of a
// camera share it, since the undistorted image keeps the image's pose.
AnyCamera cameraOf(const CameraIntrinsics& k) {
    const Pinhole p{k.pinhole, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)};
    if (k.lens != LensKind::none) {
        if (auto camera = lensCameraOf(p, k)) return camera.value();
    }
    return cameraFromPinhole(p, k.width, k.height);
}

struct CameraPair {
    AnyCamera source;
    AnyCamera target;
    CameraIntrinsics targetIntrinsics;
    ImageSize sourceSize;
};

// The map of the pair's images: the lens camera's own undistortion map where the source has a
// lens (the target is the pinhole of the undistorted intrinsics with the same pose), the
// general map otherwise.
ImageMap mapOf(const CameraPair& pair, unsigned threads) {
    const CameraIntrinsics& k = pair.targetIntrinsics;
    ImageMap map{k.width, k.height, {}};
    map.xy.resize(2 * static_cast<std::size_t>(std::max(0, k.width)) *
                  static_cast<std::size_t>(std::max(0, k.height)));
    if (buildUndistortMap(pair.source, k.pinhole, k.width, k.height, map.xy, threads)) return map;
    return buildMap(pair.source, pair.target, threads);
}

Result<std::map<std::uint32_t, CameraPair>> cameraPairs(const ColmapModel& model,
                                                        const ColmapModel& undistorted) {
    std::map<std::uint32_t, CameraPair> pairs;
    for (std::size_t i = 0; i < model.cameras.size() && i < undistorted.cameras.size(); ++i) {
        const auto source = intrinsicsFromColmap(model.cameras[i]);
        if (!source) return source.error();
        const auto target = intrinsicsFromColmap(undistorted.cameras[i]);
        if (!target) return target.error();
        pairs.emplace(model.cameras[i].id,
                      CameraPair{cameraOf(source.value()),
                                 cameraOf(target.value()),
                                 target.value(),
                                 {source.value().width, source.value().height}});
    }
    return pairs;
}

const CameraPair* pairOf(const std::map<std::uint32_t, CameraPair>& pairs, std::uint32_t id) {
    const auto it = pairs.find(id);
    return it == pairs.end() ? nullptr : &it->second;
}

// The map's points in a photo of another size than its camera's image, the same pixel of the
// picture: x_photo = (x_camera + 0.5) photoWidth / cameraWidth - 0.5 in pixel indices, which in
// image coordinates (PixelConvention.h) is x_photo = x_camera photoWidth / cameraWidth.
ImageMap scaledMap(const ImageMap& map, ImageSize camera, ImageSize photo) {
    ImageMap scaled = map;
    for (std::size_t i = 0; i < scaled.xy.size(); i += 2) {
        scaled.xy[i] = scaled.xy[i] * photo.width / camera.width;
        scaled.xy[i + 1] = scaled.xy[i + 1] * photo.height / camera.height;
    }
    return scaled;
}

Status remapImage(const ImageMap& cameraMap, ImageSize cameraSize, const std::filesystem::path& in,
                  const std::filesystem::path& out, const ModelUndistortOptions& options,
                  unsigned threads) {
    Result<Image8> read =
        readImageFile(in, options.scaleImages ? std::nullopt : std::optional(cameraSize));
    if (!read) return fileSystemFailure(read.error());
    const Image8& source = read.value();
    const ImageSize photo{source.width, source.height};
    const ImageMap map = photo == cameraSize ? cameraMap : scaledMap(cameraMap, cameraSize, photo);
    Image8 target{map.width, map.height, source.channels, {}};
    target.pixels.resize(static_cast<std::size_t>(map.width) * map.height * source.channels);
    const ImageView view{
        source.pixels.data(), source.width,
        source.height,        source.channels,
        PixelType::uint8,     static_cast<std::size_t>(source.width) * source.channels};
    const MutableImageView written{
        target.pixels.data(), map.width,
        map.height,           source.channels,
        PixelType::uint8,     static_cast<std::size_t>(map.width) * source.channels};
    if (!remap(view, map, written, options.interpolation, {}, threads))
        return failure(in.string() + ": cannot remap the image");
    std::error_code code;
    std::filesystem::create_directories(out.parent_path(), code);
    const Status saved = writeImageFile(out, target, ImageWriteOptions{options.jpegQuality});
    if (!saved) return fileSystemFailure(saved.error());
    return {};
}

}  // namespace

Result<ColmapModel> undistortedModel(const ColmapModel& model, double alpha) {
    ColmapModel out = model;
    std::map<std::uint32_t, CameraPair> pairs;
    for (ColmapCamera& camera : out.cameras) {
        const auto intrinsics = intrinsicsFromColmap(camera);
        if (!intrinsics) return intrinsics.error();
        const AnyCamera source = cameraOf(intrinsics.value());
        const Pinhole p =
            undistortedPinhole(source, alpha, intrinsics.value().width, intrinsics.value().height);
        CameraIntrinsics target;
        target.pinhole = p.intrinsics;
        target.width = intrinsics.value().width;
        target.height = intrinsics.value().height;
        auto written = colmapFromIntrinsics(camera.id, target, ColmapCameraModel::pinhole);
        if (!written) return written.error();
        pairs.emplace(camera.id, CameraPair{source, cameraOf(target), target, {}});
        camera = std::move(written).value();
    }
    // Keypoints the lens cannot invert, by image index: they leave their tracks.
    std::map<std::uint32_t, std::vector<bool>> dropped;
    for (ColmapImage& image : out.images) {
        const CameraPair* pair = pairOf(pairs, image.cameraId);
        if (!pair) return failure("image " + std::to_string(image.id) + " names a missing camera");
        std::vector<double> moved(image.points2D.size());
        transferPoints(pair->source, pair->target, image.points2D, moved, 0,
                       TransferBounds::inView);
        std::vector<bool>& lost = dropped[image.id];
        lost.assign(image.numPoints2D(), false);
        for (std::size_t k = 0; k < image.numPoints2D(); ++k) {
            if (std::isnan(moved[2 * k]) || std::isnan(moved[2 * k + 1])) {
                lost[k] = true;
                image.point3DIds[k] = colmapNoPoint3D;
                continue;
            }
            image.points2D[2 * k] = moved[2 * k];
            image.points2D[2 * k + 1] = moved[2 * k + 1];
        }
    }
    ColmapPoints3D& points = out.points;
    std::vector<std::uint64_t> starts{0};
    std::vector<std::uint32_t> imageIds, point2D;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            const auto it = dropped.find(points.trackImageIds[j]);
            if (it != dropped.end() && points.trackPoint2D[j] < it->second.size() &&
                it->second[points.trackPoint2D[j]])
                continue;
            imageIds.push_back(points.trackImageIds[j]);
            point2D.push_back(points.trackPoint2D[j]);
        }
        starts.push_back(imageIds.size());
    }
    points.trackStarts = std::move(starts);
    points.trackImageIds = std::move(imageIds);
    points.trackPoint2D = std::move(point2D);
    return out;
}

Status undistortImageFile(const ColmapModel& model, const ColmapModel& undistorted,
                          std::size_t imageIndex, const std::filesystem::path& imagesDir,
                          const std::filesystem::path& outImagesDir,
                          const ModelUndistortOptions& options) {
    if (imageIndex >= model.images.size() || imageIndex >= undistorted.images.size())
        return failure("image index " + std::to_string(imageIndex) +
                       " is beyond the model's images");
    const auto pairs = cameraPairs(model, undistorted);
    if (!pairs) return pairs.error();
    const ColmapImage& image = model.images[imageIndex];
    const CameraPair* pair = pairOf(pairs.value(), image.cameraId);
    if (!pair) return failure("image " + std::to_string(image.id) + " names a missing camera");
    const ImageMap map = mapOf(*pair, options.threads);
    return remapImage(map, pair->sourceSize, imagesDir / image.name, outImagesDir / image.name,
                      options, options.threads);
}

Status undistortModel(const ColmapModel& model, const std::filesystem::path& imagesDir,
                      const std::filesystem::path& outDir, const ModelUndistortOptions& options) {
    const auto undistorted = undistortedModel(model, options.alpha);
    if (!undistorted) return undistorted.error();
    std::error_code code;
    std::filesystem::create_directories(outDir / "sparse", code);
    if (code) return failure((outDir / "sparse").string() + ": " + code.message(), true);
    const Status written =
        writeColmapModel(outDir / "sparse", undistorted.value(), ColmapForm::binary);
    if (!written) return written;
    const auto pairs = cameraPairs(model, undistorted.value());
    if (!pairs) return pairs.error();
    std::map<std::uint32_t, ImageMap> maps;
    for (const auto& [id, pair] : pairs.value()) maps.emplace(id, mapOf(pair, options.threads));
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    Status first;
    const unsigned threads = threadCount(options.threads);
    detail::runRows(threads, threads, 1, [&](std::size_t, std::size_t) {
        for (std::size_t i = next++; i < model.images.size(); i = next++) {
            const ColmapImage& image = model.images[i];
            const Status s =
                remapImage(maps.at(image.cameraId), pairs.value().at(image.cameraId).sourceSize,
                           imagesDir / image.name, outDir / "images" / image.name, options, 1);
            if (!s) {
                const std::lock_guard guard(lock);
                if (first) first = s;
            }
        }
    });
    return first;
}

}  // namespace orbitview
