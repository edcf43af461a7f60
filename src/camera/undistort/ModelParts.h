#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/undistort/ModelUndistort.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview {

// Parts of a model's undistortion, for many processes each given a slice of its images (a job
// array): each part writes its images into the shared output folder and its own model into
// OUT/parts/NAME; once every part is done, mergeModelParts writes OUT/sparse, the same bytes as
// one run over the whole model.

// Part `index` of `count` (1 <= index <= count), as "index/count".
struct ModelShard {
    unsigned index = 1;
    unsigned count = 1;
};

// "i/n" in decimal digits alone, 1 <= i <= n; anything else is an error that shows the text.
Result<ModelShard> parseShard(std::string_view text);

// The shard's images of `images` (positions in model.images): sorted by image id (then by
// position), the block from floor((i - 1) N / n) to floor(i N / n) of the N of them, returned
// in the model's order. The shards of 1/n to n/n hold every image once, whatever the order of
// the model's records.
std::vector<std::size_t> shardImages(const ColmapModel& model, std::span<const std::size_t> images,
                                     ModelShard shard);

// Every image's position, 0 to model.images.size() - 1.
std::vector<std::size_t> allImages(const ColmapModel& model);

// The images a list file names, one name per line (a last line without its newline, a "\r"
// before the newline and empty lines are fine), in the model's order. Each line is an error of
// its own, naming the file and the line: a name that imageNameFault refuses, a name no image of
// the model has, a name listed twice. A line longer than any path is refused before it is held.
Result<std::vector<std::size_t>> listedImages(const ColmapModel& model,
                                              const std::filesystem::path& listFile);

// The model of a part: the cameras its images use (and those no image of the model uses, so
// that every part holds them), its images in the model's order, every point with its whole
// track; no rigs or frames. undistortedModel of it moves its keypoints as undistortedModel of
// the whole model does.
ColmapModel modelPart(const ColmapModel& model, std::span<const std::size_t> images);

// The model with every track cut to the elements whose image it holds, and the points left
// without any removed: a part's own model file.
ColmapModel withOwnTracks(const ColmapModel& model);

// The whole undistorted model from the parts' own models (withOwnTracks of undistortedModel of
// modelPart, in any order): the model's cameras, images and points in its order, each image
// from the one part that holds it, each camera from the parts that hold it (all alike), each
// track the model's own with the elements every part dropped left out; rigs and frames are the
// model's. An error, naming the part (partNames[k], or its number), for an image in no part or
// in two, a camera in no part or unlike in two, an image or point the model lacks, and a track
// that is not a part of the model's.
Result<ColmapModel> mergedModel(const ColmapModel& model, std::span<const ColmapModel> parts,
                                std::span<const std::string> partNames = {});

// The name of a part's folder under OUT/parts: "shard-I-of-N", "list-FILE" (the list file's
// own name), or "list-FILE-shard-I-of-N" for a shard of a list.
std::string modelPartName(const std::filesystem::path* listFile, const ModelShard* shard);

// What undistortModelPart checks before it writes anything: checkModelUndistortion's rules
// for the folders, cameras and names (but the output folder may hold other parts' files);
// partName is a plain folder name; unless options.overwrite, neither OUT/parts/partName nor
// any image file of the part exists.
Status checkModelPartUndistortion(const ColmapModel& model, std::span<const std::size_t> images,
                                  const std::filesystem::path& imagesDir,
                                  const std::filesystem::path& outDir, const std::string& partName,
                                  const ModelUndistortOptions& options);

// One part: its images into outDir/images, then its own model (binary) into
// outDir/parts/partName, written last so that a part's model is there only once its images are.
// A retry writes the same bytes (with options.overwrite, over what the first try left).
Status undistortModelPart(const ColmapModel& model, std::span<const std::size_t> images,
                          const std::filesystem::path& imagesDir,
                          const std::filesystem::path& outDir, const std::string& partName,
                          const ModelUndistortOptions& options);

// Reads every folder under outDir/parts, merges them (mergedModel) and writes outDir/sparse
// (binary). Refused, before anything is written, where outDir/sparse holds files, unless
// overwrite, or lies in the model's folder (modelDir, when given).
Status mergeModelParts(const ColmapModel& model, const std::filesystem::path& outDir,
                       bool overwrite, const std::filesystem::path& modelDir = {});

}  // namespace orbitview
