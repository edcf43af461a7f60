/*
 * Splits the undistortion of a COLMAP model into slices for separate processes and joins their
 * results again. A slice is a list of positions in model.images, from a shard, a list file or the
 * whole model; undistortModelPart cuts a smaller model for it, undistorts that, and writes the
 * photos and then the part's own model. The processes share only the output folder, so
 * mergeModelParts has to run once the last part has finished. Merging matches records by id
 * against the original model and refuses parts that overlap, disagree or leave out an image or
 * camera.
 */
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ImageNames.h>
#include <orbitview/camera/undistort/ModelParts.h>
#include <orbitview/camera/undistort/detail/UndistortImages.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace orbitview {

namespace {

namespace fs = std::filesystem;

// The file goes into the error's own field, not into the message, so listedImages can add a line
// number beside it and mergeModelParts can tell an error that already names a file from one that
// does not.
FormatError faultIn(const fs::path& file, std::string message) {
    FormatError e = detail::undistortFailure(std::move(message));
    e.file = file.string();
    return e;
}

std::string imageWords(const ColmapImage& image) {
    return "image " + std::to_string(image.id) + " " + quotedImageName(image.name);
}

// Works on the text alone, without touching the disk: "a/./b.jpg" and "a/c/../b.jpg" both become
// "a/b.jpg". listedImages passes both the model's names and the listed ones through it, so they
// meet in one spelling.
std::string normalName(const std::string& name) {
    return fs::path(name).lexically_normal().string();
}

// A decimal number of at most nine digits (no sign, no space).
std::optional<unsigned> smallNumber(std::string_view digits) {
    // Nine digits end at 999999999, which fits a 32-bit unsigned, so the multiplication below
    // cannot wrap.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // "305" goes 3, 30, 305.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// The ids are not compared; mergeCameras has already paired the two records by id.
bool sameRecord(const ColmapCamera& a, const ColmapCamera& b) {
    if (a.model != b.model || a.width != b.width || a.height != b.height ||
        a.params.size() != b.params.size())
        return false;
    // Bits rather than values: 0.0 and -0.0 count as different and a NaN equals its own copy.
    // Records that pass are interchangeable down to the byte, so it does not matter which part's
    // record is merged.
    for (std::size_t i = 0; i < a.params.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a.params[i]) != std::bit_cast<std::uint64_t>(b.params[i]))
            return false;
    return true;
}

// The names may be fewer than the parts, or none at all; a part without one is counted from 1, so
// k = 0 gives "part 1".
std::string partWords(std::span<const std::string> names, std::size_t k) {
    return "part " + (k < names.size() ? names[k] : std::to_string(k + 1));
}

// The model's cameras, each from the parts that hold it, all alike.
Status mergeCameras(const ColmapModel& model, std::span<const ColmapModel> parts,
                    std::span<const std::string> names, ColmapModel& out) {
    std::unordered_map<std::uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < model.cameras.size(); ++i) position.emplace(model.cameras[i].id, i);
    // For each camera of the model, the first record found and the index of the part it came from.
    // The pointers reach into parts, which has to stay unchanged until the records are copied at
    // the end.
    std::vector<std::pair<const ColmapCamera*, std::size_t>> held(model.cameras.size(),
                                                                  {nullptr, 0});
    for (std::size_t k = 0; k < parts.size(); ++k) {
        for (const ColmapCamera& camera : parts[k].cameras) {
            const auto at = position.find(camera.id);
            const std::string words = "camera " + std::to_string(camera.id);
            if (at == position.end())
                return detail::undistortFailure(partWords(names, k) + ": " + words +
                                                " is not in the model");
            auto& [first, from] = held[at->second];
            // The first part to hold a camera supplies the record, and later parts are compared
            // with that one alone; as the comparison is of bits, this makes them all alike.
            if (!first) {
                first = &camera;
                from = k;
            } else if (!sameRecord(*first, camera)) {
                return detail::undistortFailure(partWords(names, k) + ": " + words +
                                                " differs from " + partWords(names, from) +
                                                "'s: the parts were made with other options");
            }
        }
    }
    for (std::size_t i = 0; i < model.cameras.size(); ++i) {
        if (!held[i].first)
            return detail::undistortFailure("camera " + std::to_string(model.cameras[i].id) +
                                            " is in no part");
        // Assignment by position works because out starts as a copy of model, so both camera lists
        // have the same length and order.
        out.cameras[i] = *held[i].first;
    }
    return {};
}

// The model's images, each from the one part that holds it; owner gets that part by image id.
Status mergeImages(const ColmapModel& model, std::span<const ColmapModel> parts,
                   std::span<const std::string> names, ColmapModel& out,
                   std::unordered_map<std::uint32_t, std::size_t>& owner) {
    std::unordered_map<std::uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < model.images.size(); ++i) position.emplace(model.images[i].id, i);
    std::vector<const ColmapImage*> held(model.images.size(), nullptr);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        for (const ColmapImage& image : parts[k].images) {
            const auto at = position.find(image.id);
            if (at == position.end())
                return detail::undistortFailure(partWords(names, k) + ": " + imageWords(image) +
                                                " is not in the model");
            // emplace leaves an existing entry alone and hands it back, so the message can name
            // the earlier part. A part that lists one image twice is refused here as well.
            if (const auto [it, fresh] = owner.emplace(image.id, k); !fresh)
                return detail::undistortFailure(imageWords(image) + " is in " +
                                                partWords(names, it->second) + " and in " +
                                                partWords(names, k));
            held[at->second] = &image;
        }
    }
    // Past this loop each image of the model has an owner, which mergeTracks relies on when it
    // decides who may drop a track element.
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        if (!held[i])
            return detail::undistortFailure(imageWords(model.images[i]) + " is in no part");
        out.images[i] = *held[i];
    }
    return {};
}

// A part's track of one point, read from its start.
struct PartTrack {
    std::size_t part;
    std::uint64_t next, end;
};

// The model's tracks, each element kept where the part that holds its image kept it. Within a
// track, elements of one image and keypoint are kept or dropped alike, so a part's track is
// matched to the model's in order, element by element.
Status mergeTracks(const ColmapModel& model, std::span<const ColmapModel> parts,
                   std::span<const std::string> names,
                   const std::unordered_map<std::uint32_t, std::size_t>& owner,
                   ColmapPoints3D& out) {
    const ColmapPoints3D& points = model.points;
    std::unordered_map<std::uint64_t, std::size_t> position;
    for (std::size_t i = 0; i < points.size(); ++i) position.emplace(points.ids[i], i);
    // One list of cursors for each point of the model. A point that a part removed for want of
    // elements has no cursor from that part, which is no error.
    std::vector<std::vector<PartTrack>> tracks(points.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const ColmapPoints3D& own = parts[k].points;
        for (std::size_t q = 0; q < own.size(); ++q) {
            const auto at = position.find(own.ids[q]);
            if (at == position.end())
                return detail::undistortFailure(partWords(names, k) + ": point " +
                                                std::to_string(own.ids[q]) +
                                                " is not in the model");
            tracks[at->second].push_back({k, own.trackStarts[q], own.trackStarts[q + 1]});
        }
    }
    // Only the track arrays are rebuilt; ids, positions, colours and errors stay as copied from
    // the model. The leading 0 lets point i own the elements from trackStarts[i] up to
    // trackStarts[i + 1], and a point whose track ends up empty keeps its place with two equal
    // offsets.
    out.trackStarts.assign(1, 0);
    out.trackImageIds.clear();
    out.trackPoint2D.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            const std::uint32_t image = points.trackImageIds[j], keypoint = points.trackPoint2D[j];
            const auto it = owner.find(image);
            // An element whose image the model does not hold has no owner, so no part could decide
            // on it. undistortedModel leaves such elements in their tracks, and so does the merge.
            bool kept = it == owner.end();
            for (PartTrack& track : tracks[i]) {
                // kept is tested first because it is true when the image has no owner, and then
                // the iterator must not be read. Cursors of parts other than the owner are passed
                // over.
                if (kept || track.part != it->second || track.next == track.end) continue;
                const ColmapPoints3D& own = parts[track.part].points;
                // Say the model's track is (1,5), (2,7), (1,9) as image and keypoint, and the
                // owner of image 1 kept only (1,9). At (1,5) its cursor shows (1,9), so the
                // element is dropped and the cursor waits; at (1,9) they match, the element is
                // kept and the cursor reaches its end.
                if (own.trackImageIds[track.next] == image &&
                    own.trackPoint2D[track.next] == keypoint) {
                    ++track.next;
                    kept = true;
                }
            }
            if (!kept) continue;
            out.trackImageIds.push_back(image);
            out.trackPoint2D.push_back(keypoint);
        }
        out.trackStarts.push_back(out.trackImageIds.size());
        // A cursor short of its end stopped at an element that the model's track lacks or holds in
        // another order, so the part was made from a different model.
        for (const PartTrack& track : tracks[i])
            if (track.next != track.end)
                return detail::undistortFailure(
                    partWords(names, track.part) + ": the track of point " +
                    std::to_string(points.ids[i]) + " is not a part of the model's");
    }
    return {};
}

// The name becomes a single folder under parts. A slash would nest it deeper than mergeModelParts
// looks, and the ban on a leading dot also rules out "." and "..".
Status plainFolderName(const std::string& name) {
    if (!imageNameFault(name).empty() || name.find('/') != std::string::npos || name.front() == '.')
        return detail::undistortFailure("part name " + quotedImageName(name) +
                                        ": not a plain folder name");
    return {};
}

}  // namespace

Result<ModelShard> parseShard(std::string_view text) {
    // Without a slash the first substr takes the whole text and count stays empty, so "3" is
    // refused. "1/2/3" is refused too, since the rest after the first slash, "2/3", is not all
    // digits.
    const std::size_t slash = text.find('/');
    const auto index = smallNumber(text.substr(0, slash));
    const auto count =
        slash == std::string_view::npos ? std::nullopt : smallNumber(text.substr(slash + 1));
    if (!index || !count || *index < 1 || *index > *count)
        return detail::undistortFailure("shard \"" + std::string(text) +
                                        "\": expected I/N with 1 <= I <= N, such as 3/10");
    return ModelShard{*index, *count};
}

std::vector<std::size_t> allImages(const ColmapModel& model) {
    std::vector<std::size_t> images(model.images.size());
    for (std::size_t i = 0; i < images.size(); ++i) images[i] = i;
    return images;
}

std::vector<std::size_t> shardImages(const ColmapModel& model, std::span<const std::size_t> images,
                                     ModelShard shard) {
    // Pairs of id and position: sorting them makes the split follow the ids, with the position as
    // tie-break, so processes whose models list the images in another order still cut the same
    // blocks.
    std::vector<std::pair<std::uint32_t, std::size_t>> byId;
    for (const std::size_t i : images)
        if (i < model.images.size()) byId.emplace_back(model.images[i].id, i);
    std::sort(byId.begin(), byId.end());
    // A count of 0 is taken as 1, which avoids a division by zero and gives clamp a valid range;
    // an index outside the range moves to the nearest shard. The 64-bit types keep index * n from
    // wrapping.
    const std::uint64_t n = byId.size(), count = std::max(1u, shard.count);
    const std::uint64_t index = std::clamp(shard.index, 1u, static_cast<unsigned>(count));
    std::vector<std::size_t> part;
    // Each block ends where the next begins, so there is no gap or overlap. Ten images in three
    // shards give 0 to 3, 3 to 6 and 6 to 10; two images in three shards give an empty first block
    // and one image in each of the others.
    for (std::uint64_t k = (index - 1) * n / count; k < index * n / count; ++k)
        part.push_back(byId[k].second);
    std::sort(part.begin(), part.end());
    return part;
}

Result<std::vector<std::size_t>> listedImages(const ColmapModel& model,
                                              const std::filesystem::path& listFile) {
    std::error_code code;
    // On some platforms a folder opens as a stream and fails only when read, so it is refused up
    // front. A path that does not exist passes this test and is reported by the failed open below.
    if (fs::exists(listFile, code) && !fs::is_regular_file(listFile, code))
        return faultIn(listFile, "the image list is not a file");
    std::ifstream in(listFile, std::ios::binary);
    if (!in) {
        FormatError e = faultIn(listFile, "cannot read the image list");
        e.fileSystem = true;
        return e;
    }
    std::unordered_map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < model.images.size(); ++i)
        byName.emplace(normalName(model.images[i].name), i);
    // Ordered by position, so reading it out at the end gives the model's order, whatever the
    // order of the lines.
    std::map<std::size_t, std::uint64_t> listed;  // position -> its line
    constexpr std::streamsize longest = 4096;
    std::vector<char> buffer(longest + 1);
    for (std::uint64_t line = 1;; ++line) {
        // getline stores at most one character less than the size it is given and ends them with a
        // null, hence the extra byte: a line of exactly 4096 bytes still fits.
        in.getline(buffer.data(), longest + 1);
        const std::streamsize length = in.gcount();
        if (in.eof() && length == 0) break;
        auto atLine = [&](std::string message) {
            FormatError e = faultIn(listFile, std::move(message));
            e.line = line;
            return e;
        };
        if (in.fail() && !in.eof())
            return atLine("a line longer than " + std::to_string(longest) +
                          " bytes, which no image name is");
        // gcount includes the newline although it is not stored, except on a last line that has
        // none. "a.jpg\n" counts 6 and gives 5 characters; "a.jpg" at the end of the file counts 5
        // and loses nothing; "a.jpg\r\n" counts 7, and the "\r" goes in the next step.
        std::string name(buffer.data(), static_cast<std::size_t>(length) - (in.eof() ? 0 : 1));
        if (!name.empty() && name.back() == '\r') name.pop_back();
        // A blank line is passed over but still counted, so the line numbers in errors match what
        // an editor shows.
        if (name.empty()) {
            if (in.eof()) break;
            continue;
        }
        if (const std::string bad = imageNameFault(name); !bad.empty())
            return atLine(quotedImageName(name) + ": " + bad);
        const auto at = byName.find(normalName(name));
        if (at == byName.end())
            return atLine("no image of the model is named " + quotedImageName(name));
        // Duplicates are found by position, not by text, so two spellings that normalise to one
        // name are caught too.
        if (const auto [it, fresh] = listed.emplace(at->second, line); !fresh)
            return atLine(quotedImageName(name) + " is listed twice (first on line " +
                          std::to_string(it->second) + ")");
        if (in.eof()) break;
    }
    if (in.bad()) {
        FormatError e = faultIn(listFile, "cannot read the image list");
        e.fileSystem = true;
        return e;
    }
    std::vector<std::size_t> images;
    for (const auto& [position, line] : listed) images.push_back(position);
    return images;
}

ColmapModel modelPart(const ColmapModel& model, std::span<const std::size_t> images) {
    // The set puts the positions in the model's order and drops repeats; positions beyond the
    // model's images are ignored.
    std::set<std::size_t> chosen;
    for (const std::size_t i : images)
        if (i < model.images.size()) chosen.insert(i);
    // A camera that no image uses belongs to no slice in particular. It goes into every part,
    // because mergeCameras refuses a camera that it finds in none.
    std::set<std::uint32_t> used, usedByPart;
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        used.insert(model.images[i].cameraId);
        if (chosen.count(i)) usedByPart.insert(model.images[i].cameraId);
    }
    ColmapModel part;
    for (const ColmapCamera& camera : model.cameras)
        if (usedByPart.count(camera.id) || !used.count(camera.id)) part.cameras.push_back(camera);
    for (const std::size_t i : chosen) part.images.push_back(model.images[i]);
    // Tracks stay whole here, with elements of images this part lacks; undistortedModel leaves
    // those alone, and withOwnTracks cuts them afterwards.
    part.points = model.points;
    return part;
}

ColmapModel withOwnTracks(const ColmapModel& model) {
    std::set<std::uint32_t> own;
    for (const ColmapImage& image : model.images) own.insert(image.id);
    ColmapModel out = model;
    const ColmapPoints3D& points = model.points;
    ColmapPoints3D& kept = out.points;
    // points refers to the argument and kept to the copy, so clearing one leaves the other
    // readable. The loop pushes only the end of each track; the leading 0 has to come from the
    // fresh ColmapPoints3D.
    kept = ColmapPoints3D{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::size_t before = kept.trackImageIds.size();
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            if (!own.count(points.trackImageIds[j])) continue;
            kept.trackImageIds.push_back(points.trackImageIds[j]);
            kept.trackPoint2D.push_back(points.trackPoint2D[j]);
        }
        // Decided before any per-point array grows, so ids, xyz, rgb, errors and trackStarts stay
        // in step.
        if (kept.trackImageIds.size() == before) continue;
        kept.ids.push_back(points.ids[i]);
        // Three values per point: point 4 is copied from elements 12 to 14.
        kept.xyz.insert(kept.xyz.end(), points.xyz.begin() + 3 * i, points.xyz.begin() + 3 * i + 3);
        kept.rgb.insert(kept.rgb.end(), points.rgb.begin() + 3 * i, points.rgb.begin() + 3 * i + 3);
        kept.errors.push_back(points.errors[i]);
        kept.trackStarts.push_back(kept.trackImageIds.size());
    }
    return out;
}

Result<ColmapModel> mergedModel(const ColmapModel& model, std::span<const ColmapModel> parts,
                                std::span<const std::string> partNames) {
    // Starting from a copy keeps whatever the merges do not replace, such as rigs, frames and
    // point positions, and gives them lists of the right length to fill by position.
    ColmapModel out = model;
    // Images first: where one is in no part, that part's cameras are missing too.
    std::unordered_map<std::uint32_t, std::size_t> owner;
    // This call also fills owner, which mergeTracks needs complete.
    if (const Status s = mergeImages(model, parts, partNames, out, owner); !s) return s.error();
    if (const Status s = mergeCameras(model, parts, partNames, out); !s) return s.error();
    if (const Status s = mergeTracks(model, parts, partNames, owner, out.points); !s)
        return s.error();
    return out;
}

// A null pointer means that choice was not made. A list "a.txt" with shard 3 of 10 gives
// "list-a.txt-shard-3-of-10"; with both null the name is empty.
std::string modelPartName(const std::filesystem::path* listFile, const ModelShard* shard) {
    std::string name;
    if (listFile) name.append("list-").append(listFile->filename().string());
    if (shard) {
        if (!name.empty()) name.append("-");
        name.append("shard-")
            .append(std::to_string(shard->index))
            .append("-of-")
            .append(std::to_string(shard->count));
    }
    return name;
}

Status checkModelPartUndistortion(const ColmapModel& model, std::span<const std::size_t> images,
                                  const std::filesystem::path& imagesDir,
                                  const std::filesystem::path& outDir, const std::string& partName,
                                  const ModelUndistortOptions& options) {
    ModelUndistortOptions shared = options;
    shared.overwrite = true;  // the other parts' files are there
    if (const Status s = checkModelUndistortion(model, imagesDir, outDir, shared); !s) return s;
    if (const Status s = plainFolderName(partName); !s) return s;
    const fs::path partDir = outDir / "parts" / partName;
    // The folders are tested one by one, since either may already exist as a link that leads into
    // an input folder.
    for (const fs::path& out : {outDir / "parts", partDir}) {
        if (const Status s = detail::outputApartFrom(out, imagesDir, "images folder"); !s) return s;
        if (options.modelDir.empty()) continue;
        if (const Status s = detail::outputApartFrom(out, options.modelDir, "model folder"); !s)
            return s;
    }
    // Has to come before the loop over output files below, which indexes model.images without a
    // test of its own.
    for (const std::size_t i : images)
        if (i >= model.images.size())
            return detail::undistortFailure("image index " + std::to_string(i) +
                                            " is beyond the model's images");
    if (options.overwrite) return {};
    std::error_code code;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // something in the way.
    if (fs::exists(fs::symlink_status(partDir, code)))
        return faultIn(partDir,
                       "the part's model is there already; nothing is written over it unless "
                       "asked to overwrite");
    for (const std::size_t i : images) {
        const fs::path out = outDir / "images" / model.images[i].name;
        if (fs::exists(fs::symlink_status(out, code)))
            return faultIn(out,
                           "the file exists; nothing is written over it unless asked to "
                           "overwrite");
    }
    return {};
}

Status undistortModelPart(const ColmapModel& model, std::span<const std::size_t> images,
                          const std::filesystem::path& imagesDir,
                          const std::filesystem::path& outDir, const std::string& partName,
                          const ModelUndistortOptions& options) {
    const Status checked =
        checkModelPartUndistortion(model, images, imagesDir, outDir, partName, options);
    if (!checked) return checked;
    // The cut model, not the whole one, goes through undistortion and image writing, so only this
    // part's photos are read and only its cameras get maps.
    const ColmapModel part = modelPart(model, images);
    UndistortedCameraOptions camera = options.camera;
    camera.alpha = options.alpha;
    const auto undistorted = undistortedModel(part, camera);
    if (!undistorted) return undistorted.error();
    const Status written =
        detail::undistortImages(part, undistorted.value(), imagesDir, outDir / "images", options);
    if (!written) return written;
    const fs::path partDir = outDir / "parts" / partName;
    std::error_code code;
    fs::create_directories(partDir, code);
    if (code) return detail::undistortFailure(partDir.string() + ": " + code.message(), true);
    // The cut to own tracks comes after undistortion, so elements of lost keypoints are already
    // gone and what is left is what mergeTracks expects of the owner.
    return writeColmapModel(partDir, withOwnTracks(undistorted.value()), ColmapForm::binary);
}

Status mergeModelParts(const ColmapModel& model, const std::filesystem::path& outDir,
                       bool overwrite, const std::filesystem::path& modelDir) {
    const fs::path sparse = outDir / "sparse", partsDir = outDir / "parts";
    if (!modelDir.empty()) {
        // sparse is tested as well as outDir because it may be a link into the model's folder.
        for (const fs::path& out : {outDir, sparse})
            if (const Status s = detail::outputApartFrom(out, modelDir, "model folder"); !s)
                return s;
    }
    if (!overwrite) {
        if (const Status s = detail::outputEmptyOrMissing(sparse); !s) return s;
    }
    std::error_code code;
    if (!fs::exists(fs::symlink_status(partsDir, code)))
        return faultIn(partsDir, "no part's model is there");
    std::vector<fs::path> folders;
    // Only folders directly under parts count; loose files are ignored. The error-code forms end
    // the loop on a failure instead of throwing, and the failure is reported below.
    for (fs::directory_iterator it(partsDir, code), end; !code && it != end; it.increment(code))
        if (it->is_directory(code)) folders.push_back(it->path());
    if (code) return detail::undistortFailure(partsDir.string() + ": " + code.message(), true);
    if (folders.empty()) return faultIn(partsDir, "no part's model is there");
    // A directory is listed in no fixed order. Sorting makes a merge that fails name the same part
    // each time.
    std::sort(folders.begin(), folders.end());
    std::vector<ColmapModel> parts;
    std::vector<std::string> names;
    for (const fs::path& folder : folders) {
        auto part = readColmapModel(folder);
        if (!part) return part.error();
        parts.push_back(std::move(part).value());
        names.push_back(folder.filename().string());
    }
    const auto merged = mergedModel(model, parts, names);
    if (!merged) {
        FormatError e = merged.error();
        if (e.file.empty()) e.file = partsDir.string();
        return e;
    }
    // Nothing is created until the merge has succeeded. The parts' folders are left in place, so
    // the merge can be run again.
    fs::create_directories(sparse, code);
    if (code) return detail::undistortFailure(sparse.string() + ": " + code.message(), true);
    return writeColmapModel(sparse, merged.value(), ColmapForm::binary);
}

}  // namespace orbitview
