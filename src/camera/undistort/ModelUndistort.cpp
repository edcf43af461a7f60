/*
 * Turns a COLMAP model with lens distortion into one of pinhole cameras and resamples its photos
 * to match. undistortedModel works in memory: it replaces the cameras, moves the keypoints and
 * trims the tracks. undistortModel checks its input, writes that model and hands both models to
 * undistortImages, which builds one map per camera and lets worker threads share out the photos.
 * The two models are paired by camera position, so the undistorted one must keep the camera order
 * of the first. Image files are written under a temporary name and renamed, so a final name does
 * not show a half-written file.
 */
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/formats/ImageNames.h>
#include <orbitview/camera/formats/ImagingIntrinsics.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/camera/undistort/UndistortMap.h>
#include <orbitview/camera/undistort/detail/RunRows.h>
#include <orbitview/camera/undistort/detail/UndistortImages.h>
#include <orbitview/image/ImageFile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace orbitview {

namespace {

namespace fs = std::filesystem;

// An image file that cannot be read or written, whatever the reason, is one of the file system's
// errors (OSError in Python).
FormatError fileSystemFailure(FormatError error) {
    error.fileSystem = true;
    return error;
}

// An empty path leaves the error's file empty, which is how undistortedModel reports a camera when
// it has no model folder to point to.
FormatError failureIn(const fs::path& file, std::string message) {
    FormatError e = detail::undistortFailure(std::move(message));
    e.file = file.string();
    return e;
}

// The model's file of cameras or images ("cameras", "images") in the folder it was read from,
// by the form the folder holds; nothing when the folder is not known.
fs::path modelFile(const fs::path& modelDir, const std::string& kind) {
    if (modelDir.empty()) return {};
    const auto form = colmapFolderForm(modelDir);
    // When the form cannot be told, the folder itself stands in for the file, so the error still
    // points to the right place.
    if (!form) return modelDir;
    return modelDir / (kind + (form.value() == ColmapForm::binary ? ".bin" : ".txt"));
}

// The folder as the file system resolves it (links followed as far as it exists), without a
// trailing separator.
fs::path resolvedFolder(const fs::path& folder) {
    // If links cannot be resolved, the path is only tidied as text, so the comparison in apartFrom
    // still has an absolute path to work on.
    std::error_code code;
    fs::path resolved = fs::weakly_canonical(fs::absolute(folder), code);
    if (code) resolved = fs::absolute(folder).lexically_normal();
    // "out/" ends in an empty component and would not compare equal to "out", so that component is
    // cut. The root has an empty file name too but no relative part, and stays "/".
    if (resolved.filename().empty() && resolved.has_relative_path())
        resolved = resolved.parent_path();
    return resolved;
}

// Compares whole components, not characters, so "/data/images2" does not lie within
// "/data/images". Equal paths count as within each other, which is why apartFrom tests for
// equality first. Both paths should come from resolvedFolder.
bool liesWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

// Refused when the output folder is, holds or lies inside an input folder (whatever the links
// between them): its files would be written over the user's.
Status apartFrom(const fs::path& out, const fs::path& input, const char* what) {
    // Sibling folders such as /d/in and /d/out have no relation and pass. With /d as the input,
    // /d/out lies inside it and is refused; with /d as the output, it holds /d/in and is refused
    // as well.
    const fs::path o = resolvedFolder(out), in = resolvedFolder(input);
    const char* relation = nullptr;
    if (o == in)
        relation = "is";
    else if (liesWithin(o, in))
        relation = "lies inside";
    else if (liesWithin(in, o))
        relation = "holds";
    if (!relation) return {};
    return failureIn(out, std::string("the output folder ") + relation + " the " + what + " " +
                              input.string() + ", whose files it would write over; choose " +
                              "an output folder apart from the inputs");
}

Status emptyOrMissing(const fs::path& out) {
    std::error_code code;
    const fs::file_status status = fs::status(out, code);
    if (!fs::exists(status)) return {};
    if (!fs::is_directory(status)) return failureIn(out, "the output is not a folder");
    // An iterator that fails to open equals the end iterator, just like that of an empty folder;
    // only the error code tells the two apart.
    if (fs::directory_iterator(out, code) == fs::directory_iterator())
        return code ? detail::undistortFailure(out.string() + ": " + code.message(), true)
                    : Status{};
    return failureIn(out,
                     "the output folder is not empty; nothing is written over its files "
                     "unless asked to overwrite them");
}

// The record is first converted to intrinsics, and only the converted form can be judged by
// imagingFault, so a model or parameters that do not convert are reported before any imaging
// fault.
Status cameraCanImage(const ColmapCamera& camera, const fs::path& camerasFile) {
    const std::string where = "camera " + std::to_string(camera.id) + ": ";
    const auto intrinsics = intrinsicsFromColmap(camera);
    if (!intrinsics) return failureIn(camerasFile, intrinsics.error().message);
    const std::string fault = imagingFault(intrinsics.value());
    if (!fault.empty()) return failureIn(camerasFile, where + fault);
    return {};
}

Status nameIsAName(const ColmapImage& image, const fs::path& imagesFile) {
    const std::string fault = imageNameFault(image.name);
    if (fault.empty()) return {};
    return failureIn(imagesFile, "image " + std::to_string(image.id) + " " +
                                     quotedImageName(image.name) + ": " + fault);
}

// A name of this process and thread beside out's own, for a file renamed into place once
// written. The extension stays last, as writeImageFile picks the format by it.
fs::path temporaryBeside(const fs::path& out) {
    // Staying in the same folder keeps the rename within one file system. With process 41 and a
    // thread that prints as 7, "a.jpg" becomes "a.jpg.partial-41-7.jpg", so neither another
    // process nor another worker writes to the same temporary file.
    std::ostringstream partial;
    partial << out.filename().string() << ".partial-" << ::getpid() << "-"
            << std::this_thread::get_id() << out.extension().string();
    return out.parent_path() / partial.str();
}

// The file's bytes as they are, under a temporary name beside out and renamed into place as
// detail::writeImageInPlace does.
Status copyImageInPlace(const fs::path& in, const fs::path& out) {
    // The whole file is held in memory before anything is written, so a source that cannot be
    // opened leaves no temporary file behind.
    std::ifstream source(in, std::ios::binary);
    std::string bytes;
    if (source) bytes.assign(std::istreambuf_iterator<char>(source), {});
    if (!source && !source.eof())
        return detail::undistortFailure(in.string() + ": cannot read the image", true);
    const fs::path temporary = temporaryBeside(out);
    std::error_code code;
    {
        std::ofstream copy(temporary, std::ios::binary | std::ios::trunc);
        copy.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk shows in the stream's state here, before the
        // rename could put a short file in place.
        copy.close();
        if (copy) fs::rename(temporary, out, code);
        if (copy && !code) return {};
    }
    // Taken before the remove below, which overwrites code. An empty code means that the rename
    // was never tried because writing had failed.
    const std::string reason = code ? code.message() : std::string("the copy is cut short");
    fs::remove(temporary, code);
    return detail::undistortFailure(out.string() + ": cannot write: " + reason, true);
}

// The camera of intrinsics in its own frame: the maps and keypoints of every image of a
// camera share it, since the undistorted image keeps the image's pose.
AnyCamera cameraOf(const CameraIntrinsics& k) {
    // Identity rotation and zero translation: the camera stands at the origin, so source and
    // target differ only in lens, intrinsics and size.
    const Pinhole p{k.pinhole, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)};
    if (k.lens != LensKind::none) {
        if (auto camera = lensCameraOf(p, k)) return camera.value();
    }
    return cameraFromPinhole(p, k.width, k.height);
}

// One camera before and after undistortion. undistortedModel needs only source and target and
// leaves sourceSize and copies at their defaults; cameraPairs fills them all for the image work.
struct CameraPair {
    AnyCamera source;
    AnyCamera target;
    CameraIntrinsics targetIntrinsics;
    // The size the model gives for the camera's photos; a photo of another size needs a scaled
    // map.
    ImageSize sourceSize;
    // The target is the source itself (sameCamera): its photos are copied, not resampled.
    bool copies = false;
};

// The map of the pair's images: the lens camera's own undistortion map where the source has a
// lens (the target is the pinhole of the undistorted intrinsics with the same pose), the
// general map otherwise.
ImageMap mapOf(const CameraPair& pair, unsigned threads) {
    const CameraIntrinsics& k = pair.targetIntrinsics;
    ImageMap map{k.width, k.height, {}};
    // Two values for each pixel of the target: 4000 by 3000 pixels need 24000000. A negative size
    // counts as 0, and the product is formed in size_t so that it does not overflow an int.
    map.xy.resize(2 * static_cast<std::size_t>(std::max(0, k.width)) *
                  static_cast<std::size_t>(std::max(0, k.height)));
    // A false result means that this shortcut does not apply to the source camera; the general map
    // is then built from both cameras instead.
    if (buildUndistortMap(pair.source, k.pinhole, k.width, k.height, map.xy, threads)) return map;
    return buildMap(pair.source, pair.target, threads);
}

// Stricter than ==, as 0.0 and -0.0 differ. In sameCamera a mismatch only costs a resampling,
// whereas a wrong match would copy a photo that should have been remapped.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Two intrinsics that make the same pinhole camera bit for bit, with no lens: every pixel of one
// image is the same pixel of the other.
bool sameCamera(const CameraIntrinsics& a, const CameraIntrinsics& b) {
    const PinholeIntrinsics &p = a.pinhole, &q = b.pinhole;
    return a.lens == LensKind::none && b.lens == LensKind::none && a.width == b.width &&
           a.height == b.height && sameBits(p.fx, q.fx) && sameBits(p.fy, q.fy) &&
           sameBits(p.cx, q.cx) && sameBits(p.cy, q.cy) && sameBits(p.skew, q.skew);
}

Result<std::map<std::uint32_t, CameraPair>> cameraPairs(const ColmapModel& model,
                                                        const ColmapModel& undistorted) {
    std::map<std::uint32_t, CameraPair> pairs;
    // Cameras are matched by position and filed under the first model's id. A camera beyond the
    // end of the shorter list gets no pair.
    for (std::size_t i = 0; i < model.cameras.size() && i < undistorted.cameras.size(); ++i) {
        const auto source = intrinsicsFromColmap(model.cameras[i]);
        if (!source) return source.error();
        const auto target = intrinsicsFromColmap(undistorted.cameras[i]);
        if (!target) return target.error();
        pairs.emplace(model.cameras[i].id, CameraPair{cameraOf(source.value()),
                                                      cameraOf(target.value()),
                                                      target.value(),
                                                      {source.value().width, source.value().height},
                                                      sameCamera(source.value(), target.value())});
    }
    return pairs;
}

// Null when the id is unknown. The pointer leads into the map, so it holds only as long as the map
// does.
const CameraPair* pairOf(const std::map<std::uint32_t, CameraPair>& pairs, std::uint32_t id) {
    const auto it = pairs.find(id);
    return it == pairs.end() ? nullptr : &it->second;
}

// The map's points in a photo of another size than its camera's image, the same pixel of the
// picture: x_photo = (x_camera + 0.5) photoWidth / cameraWidth - 0.5 in pixel indices, which in
// image coordinates (PixelConvention.h) is x_photo = x_camera photoWidth / cameraWidth.
ImageMap scaledMap(const ImageMap& map, ImageSize camera, ImageSize photo) {
    // Only the sampling points are scaled; the map's width and height stay as they are. A photo of
    // half the camera's size therefore still gives an output of the full undistorted size.
    ImageMap scaled = map;
    for (std::size_t i = 0; i < scaled.xy.size(); i += 2) {
        // For a camera 4000 pixels wide and a photo 2000 wide, x = 1000 becomes 1000 * 2000 / 4000
        // = 500. The two axes have their own ratio, since a resized photo need not keep the exact
        // proportions.
        scaled.xy[i] = scaled.xy[i] * photo.width / camera.width;
        scaled.xy[i + 1] = scaled.xy[i + 1] * photo.height / camera.height;
    }
    return scaled;
}

// A photo whose camera is its own undistorted camera (pair.copies) and of that camera's size is
// copied as it is (read first, so that only an image of the camera's size is ever copied); any
// other is remapped and encoded.
Status remapImage(const ImageMap& cameraMap, ImageSize cameraSize, bool copies,
                  const std::filesystem::path& in, const std::filesystem::path& out,
                  const ModelUndistortOptions& options, unsigned threads) {
    // Without scaleImages the reader is given the camera's size as the one to expect. With it no
    // size is passed, and a photo of another size goes on to scaledMap below.
    Result<Image8> read =
        readImageFile(in, options.scaleImages ? std::nullopt : std::optional(cameraSize));
    if (!read) return fileSystemFailure(read.error());
    const Image8& source = read.value();
    const ImageSize photo{source.width, source.height};
    std::error_code made;
    if (copies && photo == cameraSize) {
        // The error code is not looked at: without the folder the copy that follows cannot open
        // its file, and that failure is reported with the output's name.
        std::filesystem::create_directories(out.parent_path(), made);
        return copyImageInPlace(in, out);
    }
    const ImageMap map = photo == cameraSize ? cameraMap : scaledMap(cameraMap, cameraSize, photo);
    // The size comes from the map and the channel count from the photo, so a grey photo stays
    // grey.
    Image8 target{map.width, map.height, source.channels, {}};
    target.pixels.resize(static_cast<std::size_t>(map.width) * map.height * source.channels);
    // Rows are packed without padding, so a row's length in bytes is width times channels; the
    // view of the target below follows the same rule.
    const ImageView view{
        source.pixels.data(), source.width,
        source.height,        source.channels,
        PixelType::uint8,     static_cast<std::size_t>(source.width) * source.channels};
    const MutableImageView written{
        target.pixels.data(), map.width,
        map.height,           source.channels,
        PixelType::uint8,     static_cast<std::size_t>(map.width) * source.channels};
    if (!remap(view, map, written, options.interpolation, {}, threads))
        return detail::undistortFailure(in.string() + ": cannot remap the image");
    std::error_code code;
    std::filesystem::create_directories(out.parent_path(), code);
    const Status saved = detail::writeImageInPlace(out, target, options.jpegQuality);
    if (!saved) return fileSystemFailure(saved.error());
    return {};
}

// A camera without a lens stays the camera it is, every pixel of it valid and kept, unless the
// choices move its principal point.
Result<CameraIntrinsics> undistortedIntrinsics(const AnyCamera& source,
                                               const CameraIntrinsics& intrinsics,
                                               const UndistortedCameraOptions& choices) {
    // Returning the intrinsics untouched is what lets sameCamera match bit for bit later, so that
    // the photos are copied instead of encoded anew.
    if (intrinsics.lens == LensKind::none && !choices.centredPrincipalPoint) return intrinsics;
    const UndistortedPinhole p = undistortedCamera(source, choices);
    if (!p.valid)
        return detail::undistortFailure("sees neither its principal point nor its image's centre");
    // Only the pinhole and the size are set. The lens is left at its default, as the target must
    // not distort.
    CameraIntrinsics target;
    target.pinhole = p.pinhole.intrinsics;
    target.width = p.width;
    target.height = p.height;
    return target;
}

}  // namespace

Result<ColmapModel> undistortedModel(const ColmapModel& model, double alpha) {
    UndistortedCameraOptions camera;
    camera.alpha = alpha;
    return undistortedModel(model, camera);
}

Result<ColmapModel> undistortedModel(const ColmapModel& model,
                                     const UndistortedCameraOptions& cameraOptions) {
    UndistortedCameraOptions choices = cameraOptions;
    // A size given by the caller has no effect here: both fields are cleared before the options
    // are checked and used for the model's cameras.
    choices.width = 0;
    choices.height = 0;
    if (const std::string fault = undistortedCameraOptionsFault(choices); !fault.empty())
        return detail::undistortFailure(fault);
    // Cameras, images and points are changed in place in this copy and none is added or removed,
    // so positions still match the input. cameraPairs and the merging of parts depend on that.
    ColmapModel out = model;
    std::map<std::uint32_t, CameraPair> pairs;
    for (ColmapCamera& camera : out.cameras) {
        if (const Status can = cameraCanImage(camera, {}); !can) return can.error();
        const auto intrinsics = intrinsicsFromColmap(camera);
        if (!intrinsics) return intrinsics.error();
        const AnyCamera source = cameraOf(intrinsics.value());
        const Result<CameraIntrinsics> made =
            undistortedIntrinsics(source, intrinsics.value(), choices);
        if (!made)
            return detail::undistortFailure("camera " + std::to_string(camera.id) + ": " +
                                            made.error().message);
        const CameraIntrinsics& target = made.value();
        auto written = colmapFromIntrinsics(camera.id, target, ColmapCameraModel::pinhole);
        if (!written) return written.error();
        // The pair is stored for the keypoints below before the record itself is replaced, since
        // it is filed under the old record's id.
        pairs.emplace(camera.id, CameraPair{source, cameraOf(target), target, {}});
        camera = std::move(written).value();
    }
    // Keypoints the lens cannot invert, by image index: they leave their tracks.
    std::map<std::uint32_t, std::vector<bool>> dropped;
    for (ColmapImage& image : out.images) {
        const CameraPair* pair = pairOf(pairs, image.cameraId);
        if (!pair)
            return detail::undistortFailure("image " + std::to_string(image.id) +
                                            " names a missing camera");
        // Results go to a separate buffer because a point that cannot be transferred comes back as
        // NaN, and the image must not take that over.
        std::vector<double> moved(image.points2D.size());
        transferPoints(pair->source, pair->target, image.points2D, moved, 0,
                       TransferBounds::inView);
        // Each image gets an entry, even if it loses nothing. A missing entry then means that the
        // model does not hold the image, and the track loop keeps its elements.
        std::vector<bool>& lost = dropped[image.id];
        lost.assign(image.numPoints2D(), false);
        for (std::size_t k = 0; k < image.numPoints2D(); ++k) {
            if (std::isnan(moved[2 * k]) || std::isnan(moved[2 * k + 1])) {
                lost[k] = true;
                // A lost keypoint keeps its slot and its old coordinates and only gives up its
                // link to a 3D point. Removing it would shift the later ones, and track elements
                // refer to keypoints by index: if keypoint 3 is lost, keypoint 4 must still be
                // number 4.
                image.point3DIds[k] = colmapNoPoint3D;
                continue;
            }
            image.points2D[2 * k] = moved[2 * k];
            image.points2D[2 * k + 1] = moved[2 * k + 1];
        }
    }
    ColmapPoints3D& points = out.points;
    // The tracks are rebuilt in new arrays while the old ones are read. A first track of three
    // elements that loses one changes its offsets from 0 and 3 to 0 and 2. A point that loses all
    // its elements stays, with an empty track.
    std::vector<std::uint64_t> starts{0};
    std::vector<std::uint32_t> imageIds, point2D;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            const auto it = dropped.find(points.trackImageIds[j]);
            // The size test keeps a keypoint index beyond the image's list from reading outside
            // lost; such an element stays in the track as it was.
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
    // This function can be called without checkModelUndistortion, so it repeats the checks that
    // matter for one image. They all come before the map, which is the costly step.
    if (options.jpegQuality < 1 || options.jpegQuality > 100)
        return detail::undistortFailure("JPEG quality " + std::to_string(options.jpegQuality) +
                                        ": expected 1 (smallest) to 100 (best)");
    if (imageIndex >= model.images.size() || imageIndex >= undistorted.images.size())
        return detail::undistortFailure("image index " + std::to_string(imageIndex) +
                                        " is beyond the model's images");
    const auto pairs = cameraPairs(model, undistorted);
    if (!pairs) return pairs.error();
    const ColmapImage& image = model.images[imageIndex];
    const CameraPair* pair = pairOf(pairs.value(), image.cameraId);
    if (!pair)
        return detail::undistortFailure("image " + std::to_string(image.id) +
                                        " names a missing camera");
    // The name is tested before it is joined to the input and output folders, since it decides
    // which files are read and written.
    if (const Status named = nameIsAName(image, modelFile(options.modelDir, "images")); !named)
        return named;
    for (const ColmapCamera& camera : model.cameras) {
        if (camera.id != image.cameraId) continue;
        const Status can = cameraCanImage(camera, modelFile(options.modelDir, "cameras"));
        if (!can) return can;
    }
    if (const Status apart = apartFrom(outImagesDir, imagesDir, "images folder"); !apart)
        return apart;
    const fs::path out = outImagesDir / image.name;
    std::error_code code;
    // symlink_status does not follow links, so even a link that leads nowhere counts as an
    // existing file.
    if (!options.overwrite && fs::exists(fs::symlink_status(out, code)))
        return failureIn(out,
                         "the file exists; nothing is written over it unless asked to "
                         "overwrite");
    // With a single image the whole thread budget goes to its map and then to its remapping,
    // unlike in undistortImages, where each worker remaps with one thread.
    const ImageMap map = mapOf(*pair, options.threads);
    return remapImage(map, pair->sourceSize, pair->copies, imagesDir / image.name, out, options,
                      options.threads);
}

Status checkModelUndistortion(const ColmapModel& model, const fs::path& imagesDir,
                              const fs::path& outDir, const ModelUndistortOptions& options) {
    // sparse/ and images/ too: in an earlier output either may be a link to an input.
    for (const fs::path& out : {outDir, outDir / "sparse", outDir / "images"}) {
        if (const Status s = apartFrom(out, imagesDir, "images folder"); !s) return s;
        if (options.modelDir.empty()) continue;
        if (const Status s = apartFrom(out, options.modelDir, "model folder"); !s) return s;
    }
    // A quality outside the range is refused here, before a long run starts.
    if (options.jpegQuality < 1 || options.jpegQuality > 100)
        return detail::undistortFailure("JPEG quality " + std::to_string(options.jpegQuality) +
                                        ": expected 1 (smallest) to 100 (best)");
    // The whole output folder must be empty, not just the places to be written. Setting overwrite
    // skips this test, which is how checkModelPartUndistortion allows for files from other parts.
    if (!options.overwrite) {
        if (const Status s = emptyOrMissing(outDir); !s) return s;
    }
    const fs::path camerasFile = modelFile(options.modelDir, "cameras");
    for (const ColmapCamera& camera : model.cameras)
        if (const Status s = cameraCanImage(camera, camerasFile); !s) return s;
    const fs::path imagesFile = modelFile(options.modelDir, "images");
    std::set<std::string> names;
    for (const ColmapImage& image : model.images) {
        if (const Status s = nameIsAName(image, imagesFile); !s) return s;
        // Names are compared in normal form because "a/./b.jpg" and "a/b.jpg" lead to the same
        // output file. A failed insert means that an earlier image already claimed the path.
        if (!names.insert(fs::path(image.name).lexically_normal().string()).second)
            return failureIn(imagesFile, "image " + std::to_string(image.id) + " " +
                                             quotedImageName(image.name) +
                                             ": another image has the same name, and one "
                                             "would be written over the other");
    }
    return {};
}

Status undistortModel(const ColmapModel& model, const std::filesystem::path& imagesDir,
                      const std::filesystem::path& outDir, const ModelUndistortOptions& options) {
    if (const Status checked = checkModelUndistortion(model, imagesDir, outDir, options); !checked)
        return checked;
    UndistortedCameraOptions camera = options.camera;
    // options.alpha takes the place of whatever alpha options.camera holds.
    camera.alpha = options.alpha;
    const auto undistorted = undistortedModel(model, camera);
    if (!undistorted) return undistorted.error();
    std::error_code code;
    // The model is written before the photos, the reverse of undistortModelPart, so a finished
    // sparse folder does not show that the images are complete.
    std::filesystem::create_directories(outDir / "sparse", code);
    if (code)
        return detail::undistortFailure((outDir / "sparse").string() + ": " + code.message(), true);
    const Status written =
        writeColmapModel(outDir / "sparse", undistorted.value(), ColmapForm::binary);
    if (!written) return written;
    return detail::undistortImages(model, undistorted.value(), imagesDir, outDir / "images",
                                   options);
}

namespace detail {

Status writeImageInPlace(const std::filesystem::path& out, const Image8& image, int jpegQuality) {
    const fs::path temporary = temporaryBeside(out);
    Status written = writeImageFile(temporary, image, ImageWriteOptions{jpegQuality});
    if (written) {
        std::error_code code;
        // Within one folder the rename swaps the finished file in for an older one in a single
        // step, so a reader of out does not meet partial data.
        fs::rename(temporary, out, code);
        if (!code) return written;
        written =
            detail::undistortFailure(out.string() + ": cannot write: " + code.message(), true);
    }
    std::error_code ignored;
    // Runs after a failed write or a failed rename. The temporary file may never have been
    // created, so the outcome is ignored and the earlier error is the one returned.
    fs::remove(temporary, ignored);
    // The error names the image by its own name.
    FormatError error = written.error();
    if (error.file == temporary.string()) error.file = out.string();
    const std::string from = temporary.string(), to = out.string();
    // Replaces each mention of the temporary path in the message. The search goes on behind the
    // inserted name, so text already replaced is not looked at again.
    for (auto at = error.message.find(from); at != std::string::npos;
         at = error.message.find(from, at + to.size()))
        error.message.replace(at, from.size(), to);
    return error;
}

// Opens the local check to the code for model parts, so that parts and whole runs follow the same
// folder rules.
Status outputApartFrom(const fs::path& out, const fs::path& input, const char* what) {
    return apartFrom(out, input, what);
}

Status outputEmptyOrMissing(const fs::path& out) { return emptyOrMissing(out); }

Status undistortImages(const ColmapModel& model, const ColmapModel& undistorted,
                       const std::filesystem::path& imagesDir,
                       const std::filesystem::path& outImagesDir,
                       const ModelUndistortOptions& options) {
    const auto pairs = cameraPairs(model, undistorted);
    if (!pairs) return pairs.error();
    std::map<std::uint32_t, ImageMap> maps;
    // The maps are built one after another, each with the full number of threads, and are only
    // read from then on, so the workers need no lock for them. Each camera gets a map, even if no
    // image uses it.
    for (const auto& [id, pair] : pairs.value()) maps.emplace(id, mapOf(pair, options.threads));
    // Taking an index and stepping on is one atomic operation, so no two workers get the same
    // image, and a worker with quick photos simply takes more of them.
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    Status first;
    const unsigned threads = threadCount(options.threads);
    // The row range passed in is unused: each call draws images until none are left, so the work
    // is complete however many calls run at once.
    detail::runRows(threads, threads, 1, [&](std::size_t, std::size_t) {
        for (std::size_t i = next++; i < model.images.size(); i = next++) {
            const ColmapImage& image = model.images[i];
            // at throws for an unknown id, so each image's camera has to be in the model.
            // undistortedModel reports a missing one as an error, and the callers run it first.
            const CameraPair& pair = pairs.value().at(image.cameraId);
            // Existing files are not looked for at this stage: options.overwrite must have been
            // honoured by the caller's checks.
            const Status s =
                remapImage(maps.at(image.cameraId), pair.sourceSize, pair.copies,
                           imagesDir / image.name, outImagesDir / image.name, options, 1);
            if (!s) {
                const std::lock_guard guard(lock);
                // A Status is true while all is well, so only the first failure to arrive is kept,
                // which need not be that of the lowest image. The other images are still processed
                // after it.
                if (first) first = s;
            }
        }
    });
    return first;
}

}  // namespace detail

}  // namespace orbitview
