/*
 * Converts cameras, images and 3-D points between memory and a sparse model's three binary files.
 * Reading moves one ModelFields cursor forward through the bytes: its getters return false on a
 * fault, the record readers stop at once, and the parser returns in.error(). The parsers also
 * refuse repeated camera and image ids and bytes after the last record, and the detail versions
 * can check references between files. Writing first looks for faults in the data and adds up a
 * size, then emits the fields in the order the readers take them.
 */
#include <orbitview/camera/formats/ColmapBinary.h>

#include <cmath>

#include "detail/ByteFields.h"
#include "detail/ByteReader.h"
#include "detail/ColmapParsers.h"
#include "detail/Files.h"

namespace orbitview {

namespace {

using detail::ByteReader;
using detail::ByteWriter;

// Smallest record sizes, against which each count is checked before it is used.
constexpr std::uint64_t minCameraBytes = 4 + 4 + 8 + 8;
// Image id, quaternion, translation, camera id, name with its terminating zero, and keypoint
// count: 74 bytes.
constexpr std::uint64_t minImageBytes = 4 + 32 + 24 + 4 + 2 + 8;  // a one-byte name
constexpr std::uint64_t point2DBytes = 8 + 8 + 8;
// Point id, three coordinates, three colour bytes, error and track length: 51 bytes. trackError
// computes byte offsets from this sum, so it has to match what readPoint reads.
constexpr std::uint64_t minPointBytes = 8 + 24 + 3 + 8 + 8;
constexpr std::uint64_t trackElementBytes = 4 + 4;

// The fields of a sparse model's binary files.
class ModelFields : public detail::ByteFields {
  public:
    using ByteFields::ByteFields;

    // Reads a double and refuses NaN and infinities. The offset is taken before the read, so the
    // error points at the value's first byte and not past it.
    bool finite(double& out, const char* what) {
        const std::uint64_t at = offset();
        if (!get(out, what)) return false;
        if (std::isfinite(out)) return true;
        return fail(at, std::string(what) + " is not finite");
    }

    // Both faults are reported at the name's first byte, since the cursor may have moved by the
    // time they are found.
    bool name(std::string& out) {
        const std::uint64_t at = offset();
        if (!reader().readTerminated(out))
            return fail(at, "the image name has no terminating zero");
        if (out.empty()) return fail(at, "the image name is empty");
        return true;
    }

    // Bytes left over mean that the leading count and the records disagree, so the file is refused
    // and not cut short.
    bool end() {
        if (left() == 0) return true;
        return fail(offset(), std::to_string(left()) + " bytes after the last record");
    }
};

// Reads one camera: id, model id, width, height, then the parameters. The id comes first so that
// the message about an unknown model can name the camera.
bool readCamera(ModelFields& in, ColmapCamera& camera) {
    std::int32_t modelId = 0;
    if (!in.get(camera.id, "a camera id")) return false;
    const std::uint64_t modelAt = in.offset();
    if (!in.get(modelId, "a camera model id")) return false;
    const auto model = colmapModelFromId(modelId);
    if (!model) {
        return in.fail(modelAt, "camera " + std::to_string(camera.id) +
                                    ": unknown camera model id " + std::to_string(modelId));
    }
    camera.model = *model;
    if (!in.get(camera.width, "a camera width") || !in.get(camera.height, "a camera height")) {
        return false;
    }
    // The file stores no parameter count; the model alone fixes it, so the model must be known
    // before this point. A wrong model would shift the start of the records that follow.
    camera.params.resize(static_cast<std::size_t>(colmapParamCount(*model)));
    for (double& p : camera.params) {
        if (!in.finite(p, "a camera parameter")) return false;
    }
    return true;
}

// Reads the pose as w, x, y, z and then the translation. The image's id must already be set,
// because the message for a zero quaternion uses it.
bool readImagePose(ModelFields& in, ColmapImage& image) {
    const std::uint64_t at = in.offset();
    Quaternion& q = image.rotation;
    Vec3& t = image.translation;
    if (!in.finite(q.w, "a quaternion") || !in.finite(q.x, "a quaternion") ||
        !in.finite(q.y, "a quaternion") || !in.finite(q.z, "a quaternion")) {
        return false;
    }
    // A zero quaternion cannot be scaled to unit length. Others are kept as read, without being
    // normalised here.
    if (detail::isZero(q)) {
        return in.fail(at, "image " + std::to_string(image.id) +
                               ": the quaternion is zero, which is no rotation");
    }
    return in.finite(t.x, "a translation") && in.finite(t.y, "a translation") &&
           in.finite(t.z, "a translation");
}

// Reads one image with its keypoints. cameras may be null, which skips the check that the image's
// camera exists.
bool readImage(ModelFields& in, ColmapImage& image, const detail::CameraIds* cameras) {
    if (!in.get(image.id, "an image id") || !readImagePose(in, image)) return false;
    const std::uint64_t cameraAt = in.offset();
    if (!in.get(image.cameraId, "a camera id")) return false;
    if (cameras && !cameras->contains(image.cameraId)) {
        return in.fail(cameraAt, "image " + std::to_string(image.id) + " names camera " +
                                     std::to_string(image.cameraId) + ", which does not exist");
    }
    std::uint64_t n = 0;
    // count holds n against the bytes left at 24 a keypoint, before n sizes anything.
    if (!in.name(image.name) || !in.count(n, point2DBytes, "a keypoint count")) return false;
    // The two arrays take 16 and 8 bytes a keypoint, just what the file spends on it, so a forged
    // count cannot ask for more than the file's own size.
    image.points2D.resize(2 * n);
    image.point3DIds.resize(n);
    // The file interleaves x, y and point id; in memory the coordinates and the ids are separate,
    // with keypoint i at points2D[2 * i] and [2 * i + 1].
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!in.finite(image.points2D[2 * i], "a keypoint") ||
            !in.finite(image.points2D[2 * i + 1], "a keypoint") ||
            !in.get(image.point3DIds[i], "a point3D id")) {
            return false;
        }
    }
    return true;
}

// Reads one point and appends it to the parallel arrays of points. trackTotal is the number of
// track elements read before this point.
bool readPoint(ModelFields& in, ColmapPoints3D& points, std::uint64_t trackTotal) {
    std::uint64_t id = 0;
    double xyz[3];
    std::uint8_t rgb[3];
    double error = 0.0;
    std::uint64_t length = 0;
    if (!in.get(id, "a point3D id") || !in.finite(xyz[0], "a point coordinate") ||
        !in.finite(xyz[1], "a point coordinate") || !in.finite(xyz[2], "a point coordinate") ||
        !in.get(rgb[0], "a colour") || !in.get(rgb[1], "a colour") || !in.get(rgb[2], "a colour") ||
        !in.finite(error, "a reprojection error") ||
        !in.count(length, trackElementBytes, "a track length")) {
        return false;
    }
    // The fixed fields are appended only once they have been read in full. A fault in the track
    // below can still leave the arrays uneven, and the caller then drops them.
    points.ids.push_back(id);
    points.xyz.insert(points.xyz.end(), xyz, xyz + 3);
    points.rgb.insert(points.rgb.end(), rgb, rgb + 3);
    points.errors.push_back(error);
    for (std::uint64_t j = 0; j < length; ++j) {
        std::uint32_t imageId = 0, point2D = 0;
        if (!in.get(imageId, "a track") || !in.get(point2D, "a track")) return false;
        points.trackImageIds.push_back(imageId);
        points.trackPoint2D.push_back(point2D);
    }
    // Stores where this track ends: tracks of 3 and 2 elements append 3, then 5. Point i's
    // elements run from trackStarts[i] up to trackStarts[i + 1], so the array needs a leading 0 as
    // well.
    points.trackStarts.push_back(trackTotal + length);
    return true;
}

using detail::inFile;

using detail::writeResult;

}  // namespace

namespace detail {

// Says what is wrong with one track element, or nothing if it is right. An element is right when
// the keypoint it names points back: for point 7, element (image 3, keypoint 5) needs entry 5 of
// image 3 to be 7. This case is tested first, so no message is built for it.
std::optional<std::string> trackFault(std::uint64_t pointId, std::uint32_t imageId,
                                      std::uint32_t point2D, const ImageKeypoints& images) {
    const std::vector<std::uint64_t>* keypoints = images.find(imageId);
    if (keypoints && point2D < keypoints->size() && (*keypoints)[point2D] == pointId) {
        return std::nullopt;
    }
    if (!keypoints)
        return "track names image " + std::to_string(imageId) + ", which does not exist";
    const std::string keypoint =
        "track names keypoint " + std::to_string(point2D) + " of image " + std::to_string(imageId);
    // Has to come before the lookup of the owner, which would otherwise index past the end.
    if (point2D >= keypoints->size()) {
        return keypoint + ", which has " + std::to_string(keypoints->size());
    }
    const std::uint64_t owner = (*keypoints)[point2D];
    return keypoint + ", which belongs to " +
           (owner == colmapNoPoint3D ? std::string("no 3-D point")
                                     : "point " + std::to_string(owner));
}

// Parses a whole images file. With cameras given, each image must name one of them; with null,
// camera ids are taken as they stand.
Result<std::vector<ColmapImage>> parseImagesBinary(std::string_view bytes, std::string_view file,
                                                   const CameraIds* cameras) {
    if (bytes.empty()) return errorInFile(file, "the file is empty");
    ModelFields in(bytes, file);
    std::uint64_t n = 0;
    if (!in.count(n, minImageBytes, "the image count")) return in.error();
    // The records grow as they are read: a count is only checked against the bytes left.
    std::vector<ColmapImage> images;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The record begins with the image id, so this offset is where a repeated id is reported.
        const std::uint64_t at = in.offset();
        // The reference holds only until the next emplace_back, which may move the vector's
        // storage.
        ColmapImage& image = images.emplace_back();
        if (!readImage(in, image, cameras)) return in.error();
        if (!seen.insert(image.id).second) {
            return errorAtByte(file, at, "image id " + std::to_string(image.id) + " appears twice");
        }
    }
    if (!in.end()) return in.error();
    return images;
}

// The first track element that names no keypoint of its own point, at its byte offset: the
// tracks are checked after reading, in order, the keypoints they name fetched a few elements
// ahead, since they lie all over the images.
std::optional<FormatError> trackError(const ColmapPoints3D& points, const ImageKeypoints& images,
                                      std::string_view file) {
    // How many elements ahead the keypoint is fetched. It affects speed alone; the last 16
    // elements are checked without a prefetch of their own.
    constexpr std::size_t ahead = 16;
    const std::size_t total = points.trackImageIds.size();
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            if (j + ahead < total) {
                const auto* keypoints = images.find(points.trackImageIds[j + ahead]);
                const std::uint32_t index = points.trackPoint2D[j + ahead];
                // The element ahead has not been checked yet, so its image may be absent or its
                // index too large. Such an element is skipped here and reported when its turn
                // comes, which keeps the first fault in file order the one returned.
                if (keypoints && index < keypoints->size()) {
                    __builtin_prefetch(keypoints->data() + index);
                }
            }
            if (auto fault = trackFault(points.ids[i], points.trackImageIds[j],
                                        points.trackPoint2D[j], images)) {
                // Each point before the element is minPointBytes, each element before it 8.
                const std::uint64_t at = 8 + minPointBytes * (i + 1) + trackElementBytes * j;
                // j counts elements over all tracks. If the first point has 3 elements, the second
                // point's first has i = 1 and j = 3, at 8 + 102 + 24 = 134.
                return errorAtByte(file, at,
                                   "point " + std::to_string(points.ids[i]) + ": " + *fault);
            }
        }
    }
    return std::nullopt;
}

// Parses a whole points file. With images given, the tracks are also checked against the images'
// keypoints; null leaves them unchecked.
Result<ColmapPoints3D> parsePoints3DBinary(std::string_view bytes, std::string_view file,
                                           const ImageKeypoints* images) {
    if (bytes.empty()) return errorInFile(file, "the file is empty");
    ModelFields in(bytes, file);
    std::uint64_t n = 0;
    if (!in.count(n, minPointBytes, "the point count")) return in.error();
    // The count's records are at least the bytes they take (51 a point); the tracks grow as
    // they are read, never by what the rest of the file could hold.
    ColmapPoints3D points;
    // These reserves come to 51 bytes a point, plus one more track start, so they stay in step
    // with the file's size.
    points.ids.reserve(n);
    points.xyz.reserve(3 * n);
    points.rgb.reserve(3 * n);
    points.errors.reserve(n);
    points.trackStarts.reserve(n + 1);
    for (std::uint64_t i = 0; i < n; ++i) {
        // The total is passed by value before readPoint appends, so it is the start of the new
        // point's track.
        if (!readPoint(in, points, points.trackImageIds.size())) return in.error();
    }
    if (!in.end()) return in.error();
    // Runs after the records and the file's end have been accepted, since it reads ahead in the
    // finished track arrays.
    if (images) {
        if (auto error = trackError(points, *images, file)) return *error;
    }
    return points;
}

}  // namespace detail

// Parses a whole cameras file. The vector grows record by record, and a repeated id is reported at
// the start of the later record.
Result<std::vector<ColmapCamera>> parseColmapCamerasBinary(std::string_view bytes,
                                                           std::string_view file) {
    if (bytes.empty()) return detail::errorInFile(file, "the file is empty");
    ModelFields in(bytes, file);
    std::uint64_t n = 0;
    if (!in.count(n, minCameraBytes, "the camera count")) return in.error();
    std::vector<ColmapCamera> cameras;
    detail::CameraIds seen;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t at = in.offset();
        ColmapCamera& camera = cameras.emplace_back();
        if (!readCamera(in, camera)) return in.error();
        if (!seen.insert(camera.id).second) {
            return detail::errorAtByte(file, at,
                                       "camera id " + std::to_string(camera.id) + " appears twice");
        }
    }
    if (!in.end()) return in.error();
    return cameras;
}

// Without a set of cameras, an image that names an unknown camera is accepted here.
Result<std::vector<ColmapImage>> parseColmapImagesBinary(std::string_view bytes,
                                                         std::string_view file) {
    return detail::parseImagesBinary(bytes, file, nullptr);
}

// Without the images, tracks are read but not compared with keypoints.
Result<ColmapPoints3D> parseColmapPoints3DBinary(std::string_view bytes, std::string_view file) {
    return detail::parsePoints3DBinary(bytes, file, nullptr);
}

Result<std::vector<ColmapCamera>> readColmapCamerasBinary(const std::filesystem::path& path) {
    // Both the reading of the file and the parsing happen inside the callback, so the memory each
    // needs falls under withinMemory.
    return detail::withinMemory(path, [&]() -> Result<std::vector<ColmapCamera>> {
        auto bytes = detail::readWholeFile(path);
        if (!bytes) return bytes.error();
        // The parser only views the bytes, which must outlive this call; the path goes along to
        // name the file in errors.
        return parseColmapCamerasBinary(bytes.value(), path.string());
    });
}

Result<std::vector<ColmapImage>> readColmapImagesBinary(const std::filesystem::path& path) {
    return detail::withinMemory(path, [&]() -> Result<std::vector<ColmapImage>> {
        auto bytes = detail::readWholeFile(path);
        if (!bytes) return bytes.error();
        return parseColmapImagesBinary(bytes.value(), path.string());
    });
}

Result<ColmapPoints3D> readColmapPoints3DBinary(const std::filesystem::path& path) {
    return detail::withinMemory(path, [&]() -> Result<ColmapPoints3D> {
        auto bytes = detail::readWholeFile(path);
        if (!bytes) return bytes.error();
        return parseColmapPoints3DBinary(bytes.value(), path.string());
    });
}

// Builds the cameras file in memory, or returns the first fault found. Duplicates and each camera
// are checked before the first byte is written.
Result<std::string> colmapCamerasBinary(std::span<const ColmapCamera> cameras) {
    if (auto fault = detail::duplicateCameraFault(cameras)) return detail::errorInFile("", *fault);
    std::size_t size = 8;
    for (const ColmapCamera& camera : cameras) {
        if (auto fault = detail::cameraFault(camera)) return detail::errorInFile("", *fault);
        // A camera with 4 parameters takes 24 + 32 = 56 bytes.
        size += minCameraBytes + 8 * camera.params.size();
    }
    ByteWriter out(size);
    out.write<std::uint64_t>(cameras.size());
    for (const ColmapCamera& camera : cameras) {
        out.write(camera.id);
        // The enumerator's value is itself the stored model id, so renumbering the enumeration
        // would change the file format.
        out.write(static_cast<std::int32_t>(camera.model));
        out.write(camera.width);
        out.write(camera.height);
        for (double p : camera.params) out.write(p);
    }
    return out.take();
}

// Builds the images file in memory; as with the cameras, the checks run over the whole list before
// any output.
Result<std::string> colmapImagesBinary(std::span<const ColmapImage> images) {
    if (auto fault = detail::duplicateImageFault(images)) return detail::errorInFile("", *fault);
    std::size_t size = 8;
    for (const ColmapImage& image : images) {
        if (auto fault = detail::imageFault(image)) return detail::errorInFile("", *fault);
        size += minImageBytes + image.name.size() + point2DBytes * image.numPoints2D();
    }
    ByteWriter out(size);
    out.write<std::uint64_t>(images.size());
    for (const ColmapImage& image : images) {
        out.write(image.id);
        const Quaternion& q = image.rotation;
        // The scalar part goes first, as readImagePose expects it.
        for (double v : {q.w, q.x, q.y, q.z}) out.write(v);
        const Vec3& t = image.translation;
        for (double v : {t.x, t.y, t.z}) out.write(v);
        out.write(image.cameraId);
        out.writeTerminated(image.name);
        out.write<std::uint64_t>(image.numPoints2D());
        // Weaves the separate coordinate and id arrays back into x, y, id for each keypoint.
        for (std::size_t i = 0; i < image.numPoints2D(); ++i) {
            out.write(image.points2D[2 * i]);
            out.write(image.points2D[2 * i + 1]);
            out.write(image.point3DIds[i]);
        }
    }
    return out.take();
}

// Builds the points file in memory. pointsFault runs first because the loops below index the
// parallel arrays without checks of their own.
Result<std::string> colmapPoints3DBinary(const ColmapPoints3D& points) {
    if (auto fault = detail::pointsFault(points)) return detail::errorInFile("", *fault);
    ByteWriter out(8 + minPointBytes * points.size() +
                   trackElementBytes * points.trackImageIds.size());
    out.write<std::uint64_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.write(points.ids[i]);
        for (int k = 0; k < 3; ++k) out.write(points.xyz[3 * i + k]);
        for (int k = 0; k < 3; ++k) out.write(points.rgb[3 * i + k]);
        out.write(points.errors[i]);
        const std::uint64_t begin = points.trackStarts[i], end = points.trackStarts[i + 1];
        // The file holds each track's length, not its start: starts 3 and 5 give a length of 2,
        // from which readPoint rebuilds the running totals.
        out.write<std::uint64_t>(end - begin);
        for (std::uint64_t j = begin; j < end; ++j) {
            out.write(points.trackImageIds[j]);
            out.write(points.trackPoint2D[j]);
        }
    }
    return out.take();
}

Status writeColmapCamerasBinary(const std::filesystem::path& path,
                                std::span<const ColmapCamera> cameras) {
    // The bytes are complete before writeResult is called, so a fault in the cameras reaches it as
    // an error in place of contents.
    return writeResult(path, colmapCamerasBinary(cameras));
}

Status writeColmapImagesBinary(const std::filesystem::path& path,
                               std::span<const ColmapImage> images) {
    return writeResult(path, colmapImagesBinary(images));
}

Status writeColmapPoints3DBinary(const std::filesystem::path& path, const ColmapPoints3D& points) {
    return writeResult(path, colmapPoints3DBinary(points));
}

}  // namespace orbitview
