/*
 * Reads or writes a whole sparse-model folder and checks the references that no single file can
 * check alone. Reading first settles the form, then runs one common procedure over a table of
 * parsers: cameras, images, points, then rigs and frames where present. The ids found in one file
 * are handed to the parser of the next, so that order is fixed. Writing runs the same kinds of
 * cross-checks on the model, makes every file's contents in memory and only then touches the disk.
 */
#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapRigs.h>
#include <orbitview/camera/formats/ColmapText.h>

#include "detail/ColmapParsers.h"
#include "detail/Files.h"

namespace orbitview {

namespace {

// Whether the folder holds something by each of the three names; what each one is, reading
// says.
bool hasAll(const std::filesystem::path& folder, const char* extension) {
    // One absent name settles it, so a folder with cameras.bin and images.bin alone does not count
    // as binary.
    for (const char* stem : {"cameras", "images", "points3D"}) {
        if (!detail::entryExists(folder / (std::string(stem) + extension))) return false;
    }
    return true;
}

// The counterpart of hasAll: it tells a set that was begun from one that is not there at all,
// which decides the error colmapFolderForm gives.
bool hasAny(const std::filesystem::path& folder, const char* extension) {
    for (const char* stem : {"cameras", "images", "points3D"}) {
        if (detail::entryExists(folder / (std::string(stem) + extension))) return true;
    }
    return false;
}

// The parsers of one form, so that readWith can follow the same steps for both. The images parser
// also takes the known camera ids and the points parser the images' keypoints, by pointer; that
// lets them report a broken reference at the record holding it.
struct Parsers {
    Result<std::vector<ColmapCamera>> (*cameras)(std::string_view, std::string_view);
    Result<std::vector<ColmapImage>> (*images)(std::string_view, std::string_view,
                                               const detail::CameraIds*);
    Result<ColmapPoints3D> (*points)(std::string_view, std::string_view,
                                     const detail::ImageKeypoints*);
    Result<std::vector<ColmapRig>> (*rigs)(std::string_view, std::string_view);
    Result<std::vector<ColmapFrame>> (*frames)(std::string_view, std::string_view);
    const char* extension;
};

// The entries are matched to the members by position. The five function types all differ, so two
// entries in the wrong order do not compile.
constexpr Parsers binaryParsers{parseColmapCamerasBinary,    detail::parseImagesBinary,
                                detail::parsePoints3DBinary, parseColmapRigsBinary,
                                parseColmapFramesBinary,     ".bin"};
constexpr Parsers textParsers{parseColmapCamerasText,    detail::parseImagesText,
                              detail::parsePoints3DText, parseColmapRigsText,
                              parseColmapFramesText,     ".txt"};

// What the rigs and frames refer to that does not exist: a rig's camera, a frame's rig, a
// frame's image; with the stem of the file at fault.
struct RigFault {
    const char* stem;
    std::string message;
};

// Looks at ids only, and stops at the first fault. The stem lets readWith name the file at fault,
// while writeColmapModel uses only the message. A model without rigs and frames passes at once.
std::optional<RigFault> rigReferenceFault(const ColmapModel& model) {
    // Camera and image ids are separate sets because the numbers may coincide: camera 1 and image
    // 1 are unrelated.
    detail::CameraIds cameraIds, imageIds, rigIds;
    for (const ColmapCamera& camera : model.cameras) cameraIds.insert(camera.id);
    for (const ColmapImage& image : model.images) imageIds.insert(image.id);
    for (const ColmapRig& rig : model.rigs) {
        rigIds.insert(rig.id);
        for (const ColmapRigSensor& s : rig.sensors) {
            // Only camera sensors are looked up, as the model holds no records for an IMU or an
            // invalid sensor to refer to.
            if (s.sensor.type == ColmapSensorType::camera && !cameraIds.contains(s.sensor.id)) {
                return RigFault{"rigs", "rig " + std::to_string(rig.id) + " names camera " +
                                            std::to_string(s.sensor.id) + ", which does not exist"};
            }
        }
    }
    for (const ColmapFrame& frame : model.frames) {
        // All rigs have been gathered by now, so the order of the rigs does not matter to the
        // frames. With no rigs at all, the first frame is already a fault.
        if (!rigIds.contains(frame.rigId)) {
            return RigFault{"frames", "frame " + std::to_string(frame.id) + " names rig " +
                                          std::to_string(frame.rigId) + ", which does not exist"};
        }
        for (const ColmapFrameData& d : frame.data) {
            // dataId has 64 bits but image ids have 32, so the range test must come before the
            // cast. Without it 4294967301 (2^32 + 5) would become 5 and pass wherever an image 5
            // exists.
            if (d.sensor.type == ColmapSensorType::camera &&
                (d.dataId > 0xffffffffu ||
                 !imageIds.contains(static_cast<std::uint32_t>(d.dataId)))) {
                return RigFault{"frames", "frame " + std::to_string(frame.id) + " names image " +
                                              std::to_string(d.dataId) + ", which does not exist"};
            }
        }
    }
    return std::nullopt;
}

// One file of the model read and parsed; running out of memory names that file.
template <typename Parse>
auto readPart(const std::filesystem::path& path, Parse parse) {
    using Parsed = decltype(parse(std::string_view()));
    // The lambda's return type is spelled out because its two returns differ: an error from
    // reading and the parser's own result both have to become Parsed. The bytes live only inside
    // this call, so what a parser returns must own its data and not point into them.
    return detail::withinMemory(path, [&]() -> Parsed {
        auto bytes = detail::readWholeFile(path);
        if (!bytes) return bytes.error();
        return parse(bytes.value());
    });
}

// Fills the model file by file and returns the first error met, so a caller gets a complete model
// or none. Each part is moved into the model before the ids for the next step are gathered from
// it.
Result<ColmapModel> readWith(const std::filesystem::path& folder, const Parsers& parse) {
    const auto path = [&](const char* stem) {
        return folder / (stem + std::string(parse.extension));
    };
    ColmapModel model;

    const auto camerasPath = path("cameras");
    // The temporary string made from the path lives until the parser returns, which is long enough
    // for the view it is passed as.
    auto cameras = readPart(camerasPath, [&](std::string_view bytes) {
        return parse.cameras(bytes, camerasPath.string());
    });
    if (!cameras) return cameras.error();
    model.cameras = std::move(cameras).value();

    // Gathered before the images are parsed, so that an image naming an unknown camera is reported
    // by the images parser itself, with its position in the file.
    detail::CameraIds cameraIds;
    for (const ColmapCamera& camera : model.cameras) cameraIds.insert(camera.id);
    const auto imagesPath = path("images");
    auto images = readPart(imagesPath, [&](std::string_view bytes) {
        return parse.images(bytes, imagesPath.string(), &cameraIds);
    });
    if (!images) return images.error();
    model.images = std::move(images).value();

    // Every image is added, and index() called once after the last, before the points parser uses
    // the table to check the tracks.
    detail::ImageKeypoints keypoints;
    for (const ColmapImage& image : model.images) keypoints.add(image.id, image.point3DIds);
    keypoints.index();
    const auto pointsPath = path("points3D");
    auto points = readPart(pointsPath, [&](std::string_view bytes) {
        return parse.points(bytes, pointsPath.string(), &keypoints);
    });
    if (!points) return points.error();
    model.points = std::move(points).value();

    // The rigs and frames files, where there are any; frames need the rigs.
    const auto rigsPath = path("rigs"), framesPath = path("frames");
    // Rigs are optional: without the file model.rigs stays empty and no error arises. An entry
    // that exists but cannot be read or parsed is an error like any other.
    if (detail::entryExists(rigsPath)) {
        auto rigs = readPart(
            rigsPath, [&](std::string_view bytes) { return parse.rigs(bytes, rigsPath.string()); });
        if (!rigs) return rigs.error();
        model.rigs = std::move(rigs).value();
    }
    if (detail::entryExists(framesPath)) {
        // Frames name rigs by id, so a lone frames file could not be resolved. The error names the
        // frames file, which is the one that is there.
        if (!detail::entryExists(rigsPath)) {
            return detail::errorInFile(framesPath.string(), "there is no rigs file beside it");
        }
        auto frames = readPart(framesPath, [&](std::string_view bytes) {
            return parse.frames(bytes, framesPath.string());
        });
        if (!frames) return frames.error();
        model.frames = std::move(frames).value();
    }
    // This needs cameras, images, rigs and frames together, so it waits until all are read. The
    // error names the rigs or frames file but no position, as the records no longer carry one.
    if (auto fault = rigReferenceFault(model)) {
        return detail::errorInFile(path(fault->stem).string(), fault->message);
    }
    return model;
}

// What readColmapModel would reject across the files: images of cameras that do not exist,
// tracks naming keypoints that do not exist or belong to another point.
std::optional<std::string> referenceFault(const ColmapModel& model) {
    // Follows the order of reading: cameras first, then each image's camera, then the tracks
    // against the keypoints of all images.
    detail::CameraIds cameraIds;
    for (const ColmapCamera& camera : model.cameras) cameraIds.insert(camera.id);
    detail::ImageKeypoints keypoints;
    for (const ColmapImage& image : model.images) {
        if (!cameraIds.contains(image.cameraId)) {
            return "image " + std::to_string(image.id) + " names camera " +
                   std::to_string(image.cameraId) + ", which does not exist";
        }
        keypoints.add(image.id, image.point3DIds);
    }
    keypoints.index();
    const ColmapPoints3D& points = model.points;
    // Must come before the loops below: they index trackStarts[i + 1] and the track arrays without
    // further tests, which holds only when the sizes agree and the starts rise.
    if (!points.isConsistent()) return "the arrays of the 3-D points do not agree in size";
    for (std::size_t i = 0; i < points.size(); ++i) {
        // With trackStarts {0, 2, 5}, point 0 has the observations j = 0 and 1, and point 1 has j
        // = 2, 3 and 4. Equal neighbouring starts mean an empty track, and the loop body is
        // skipped.
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            if (auto fault = detail::trackFault(points.ids[i], points.trackImageIds[j],
                                                points.trackPoint2D[j], keypoints)) {
                return "point " + std::to_string(points.ids[i]) + ": " + *fault;
            }
        }
    }
    return std::nullopt;
}

using detail::inFile;

}  // namespace

// Whole sets are tried before partial ones, so a complete text set wins over an incomplete binary
// one, and leftovers of the other form cause no error.
Result<ColmapForm> colmapFolderForm(const std::filesystem::path& folder) {
    if (auto fault = detail::folderFault(folder)) return *fault;
    if (hasAll(folder, ".bin")) return ColmapForm::binary;
    if (hasAll(folder, ".txt")) return ColmapForm::text;
    // A set begun but not whole: the file that is missing is the fault.
    for (const char* extension : {".bin", ".txt"}) {
        // With cameras.bin and points3D.bin present, images.bin is the first one missing and is
        // named. With no .bin file at all, cameras.bin is missing but hasAny is false, so the
        // break goes on to .txt. Where both sets are partial, the binary one is reported.
        for (const char* stem : {"cameras", "images", "points3D"}) {
            const auto file = folder / (std::string(stem) + extension);
            if (detail::entryExists(file)) continue;
            if (!hasAny(folder, extension)) break;
            return detail::fileSystemError(file.string(),
                                           "missing: the folder holds the other files of a model "
                                           "but not this one");
        }
    }
    return detail::fileSystemError(folder.string(),
                                   "holds neither cameras, images and points3D .bin files nor the "
                                   "three .txt files");
}

Result<ColmapModel> readColmapModel(const std::filesystem::path& folder) {
    // The outer guard covers memory used between the files, such as the id sets, and names the
    // folder. Memory that runs out inside readPart is reported there with the single file instead.
    return detail::withinMemory(folder, [&]() -> Result<ColmapModel> {
        const auto form = colmapFolderForm(folder);
        if (!form) return form.error();
        return readWith(folder, form.value() == ColmapForm::binary ? binaryParsers : textParsers);
    });
}

Status writeColmapModel(const std::filesystem::path& folder, const ColmapModel& model,
                        ColmapForm form) {
    const bool binary = form == ColmapForm::binary;
    const char* extension = binary ? ".bin" : ".txt";
    const auto path = [&](const char* stem) { return folder / (stem + std::string(extension)); };
    // These two checks cover only what ties the files together. Faults within a record, such as a
    // repeated rig id or a quaternion of zero, are found by the functions that make the contents
    // below.
    if (auto fault = referenceFault(model)) return detail::errorInFile(folder.string(), *fault);
    if (auto fault = rigReferenceFault(model)) {
        return detail::errorInFile(folder.string(), fault->message);
    }
    // Every file is made before any is written, so a refused model leaves no part behind.
    auto cameras = binary ? colmapCamerasBinary(model.cameras) : colmapCamerasText(model.cameras);
    // The functions that make the contents take no file name, so the path is added to their error
    // here.
    if (!cameras) return inFile(cameras.error(), path("cameras"));
    auto images = binary ? colmapImagesBinary(model.images) : colmapImagesText(model.images);
    if (!images) return inFile(images.error(), path("images"));
    auto points = binary ? colmapPoints3DBinary(model.points) : colmapPoints3DText(model.points);
    if (!points) return inFile(points.error(), path("points3D"));
    // Rigs and frames only for a model that has them.
    const bool withRigs = !model.rigs.empty() || !model.frames.empty();
    // Both start as successful empty strings, only because they must outlive the block below; they
    // are written only when withRigs has replaced them.
    Result<std::string> rigs = std::string(), frames = std::string();
    if (withRigs) {
        rigs = binary ? colmapRigsBinary(model.rigs) : colmapRigsText(model.rigs);
        if (!rigs) return inFile(rigs.error(), path("rigs"));
        frames = binary ? colmapFramesBinary(model.frames) : colmapFramesText(model.frames);
        if (!frames) return inFile(frames.error(), path("frames"));
    }
    if (auto s = detail::writeWholeFile(path("cameras"), cameras.value()); !s) return s;
    if (auto s = detail::writeWholeFile(path("images"), images.value()); !s) return s;
    if (withRigs) {
        if (auto s = detail::writeWholeFile(path("rigs"), rigs.value()); !s) return s;
        if (auto s = detail::writeWholeFile(path("frames"), frames.value()); !s) return s;
    }
    // Written last: in a folder that had no points3D file, an error in an earlier write leaves a
    // set that colmapFolderForm reports as incomplete and does not take for a model.
    return detail::writeWholeFile(path("points3D"), points.value());
}

}  // namespace orbitview
