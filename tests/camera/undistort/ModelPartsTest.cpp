// A model's undistortion in parts: shards partition the images, list files are checked line by
// line, the parts' models merge into the whole run's model bit for bit, PINHOLE photos are
// copied, and the default thread count follows the processor affinity.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/ModelParts.h>
#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/camera/undistort/ProcessorCount.h>
#include <orbitview/image/ImageFile.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orbitview::model_parts_test {
namespace {

namespace fs = std::filesystem;

// A folder of one test's own under the system's temporary folder. The process id in its name keeps
// test programs running at once apart. The folder lives as long as the object, so paths from
// root() must not be used after it.
class Scratch {
  public:
    explicit Scratch(const std::string& name)
        : root_(fs::temp_directory_path() /
                ("orbitview_model_parts_" + name + "_" + std::to_string(::getpid()))) {
        // A killed run may have left a folder of the same name, and its files would show up in
        // filesUnder.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // Runs also when a failed ASSERT returns early from the test.
    ~Scratch() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

// The file's bytes without newline translation. A file that cannot be opened reads as an empty
// string, just like an empty file.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Keys are paths relative to folder, so the trees of two output folders compare with ==, names and
// contents together. Empty folders leave no trace in the map.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = bytesOf(entry.path());
    return files;
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the caller reads it. Earlier contents are replaced.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Six images of ids out of order over an OpenCV and a PINHOLE camera, a camera no image uses,
// and points whose tracks cross the images; keypoint 3 of every OpenCV image lies where the
// lens cannot invert it, so that the undistortion drops it from its track.
ColmapModel trackedModel() {
    ColmapModel model;
    // COLMAP's OPENCV parameters are fx, fy, cx, cy, k1, k2, p1, p2, so k1 is -0.5 here.
    model.cameras.push_back(
        {4, ColmapCameraModel::opencv, 16, 12, {14.0, 13.5, 8.2, 5.9, -0.5, 0.0, 0.001, -0.002}});
    model.cameras.push_back({2, ColmapCameraModel::pinhole, 16, 12, {15.0, 14.0, 7.9, 6.3}});
    model.cameras.push_back({9, ColmapCameraModel::simpleRadial, 16, 12, {14.0, 8.0, 6.0, 0.1}});
    const std::uint32_t ids[] = {7, 3, 11, 1, 5, 2};
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        ColmapImage image;
        image.id = ids[i];
        // Positions 0, 2, 4 (ids 7, 11, 5) get the OpenCV camera 4, and positions 1, 3, 5 (ids 3,
        // 1, 2) the PINHOLE camera 2. Tests below rely on this split.
        image.cameraId = i % 2 ? 2 : 4;
        image.name = "img" + std::to_string(ids[i]) + ".png";
        // Four x, y pairs, hence the four entries in point3DIds. These start without a point and
        // are filled in the track loop, so that images and tracks agree on each link.
        image.points2D = {3.5, 4.25, 10.0, 2.0, 12.5, 9.75, -4.0e6, 5.0e6};
        image.point3DIds.assign(4, colmapNoPoint3D);
        model.images.push_back(image);
    }
    ColmapPoints3D& points = model.points;
    // Point 100 + k is keypoint k of every image, twice in one place for k = 3.
    for (std::uint32_t k = 0; k < 4; ++k) {
        points.ids.push_back(100 + k);
        points.xyz.insert(points.xyz.end(), {0.1 * k, -0.2, 5.0 + k});
        points.rgb.insert(points.rgb.end(), {10, 20, static_cast<std::uint8_t>(30 + k)});
        points.errors.push_back(0.25 * k);
        // The track order, ids 11 7 2 3 5 1, follows neither position nor id. A merge that just
        // appended the parts' tracks, or sorted them, would not give it back.
        for (std::size_t i : {2, 0, 5, 1, 4, 3}) {
            points.trackImageIds.push_back(model.images[i].id);
            points.trackPoint2D.push_back(k);
            model.images[i].point3DIds[k] = 100 + k;
            if (k == 3 && i == 0) {
                points.trackImageIds.push_back(model.images[i].id);
                points.trackPoint2D.push_back(k);
            }
        }
        // Each push records where a track ends: 6, 12, 18, then 25, as the last track has the
        // doubled entry of image 7.
        points.trackStarts.push_back(points.trackImageIds.size());
    }
    // A point whose whole track is dropped stays, with an empty track.
    points.ids.push_back(200);
    points.xyz.insert(points.xyz.end(), {1.0, 2.0, 3.0});
    points.rgb.insert(points.rgb.end(), {1, 2, 3});
    points.errors.push_back(1.0);
    // No entries were added since the last push, so this repeats 25 and point 200 has an empty
    // track from the start.
    points.trackStarts.push_back(points.trackImageIds.size());
    return model;
}

// Compares models through their binary files, so a difference in anything written shows. The
// folder should be new, since files already in it would be counted too. EXPECT is used because
// ASSERT cannot return from a function with a result.
std::map<std::string, std::string> writtenBytes(const ColmapModel& model, const fs::path& folder) {
    fs::create_directories(folder);
    EXPECT_TRUE(writeColmapModel(folder, model, ColmapForm::binary).ok());
    return filesUnder(folder);
}

// The parts of a run split into count shards, in shard order: each shard's images are chosen, the
// model is cut down to them and undistorted, and the result is reduced by withOwnTracks, the form
// mergedModel is given below.
std::vector<ColmapModel> shardModels(const ColmapModel& model, unsigned count, double alpha) {
    std::vector<ColmapModel> parts;
    for (unsigned i = 1; i <= count; ++i) {
        const auto images = shardImages(model, allImages(model), {i, count});
        const auto undistorted = undistortedModel(modelPart(model, images), alpha);
        EXPECT_TRUE(undistorted.ok());
        parts.push_back(withOwnTracks(undistorted.value()));
    }
    return parts;
}

// Signs, spaces, trailing characters and values out of range are refused. So is 1/1234567890,
// though its count would fit in 32 bits.
TEST(ModelShards, ABadFormIsAnErrorThatShowsIt) {
    for (const char* text : {"", "3", "0/3", "4/3", "1/0", "0/0", "a/b", "1/3/", "-1/3", "+1/3",
                             " 1/3", "1/3 ", "1/", "/3", "1/1234567890", "1.0/3"}) {
        const auto shard = parseShard(text);
        ASSERT_FALSE(shard.ok()) << text;
        EXPECT_EQ(shard.error().message, "shard \"" + std::string(text) +
                                             "\": expected I/N with 1 <= I <= N, such as 3/10");
    }
    // Leading zeros are accepted: 007/7 is shard 7 of 7.
    for (const auto& [text, index, count] :
         {std::tuple{"1/1", 1u, 1u}, {"3/10", 3u, 10u}, {"007/7", 7u, 7u}}) {
        const auto shard = parseShard(text);
        ASSERT_TRUE(shard.ok()) << text;
        EXPECT_EQ(shard.value().index, index);
        EXPECT_EQ(shard.value().count, count);
    }
}

TEST(ModelShards, TheShardsHoldEveryImageOnceInBlocksOfSortedIds) {
    const ColmapModel model = trackedModel();  // ids 7 3 11 1 5 2 at positions 0..5
    const std::vector<std::vector<std::vector<std::size_t>>> expected = {
        {{0, 1, 2, 3, 4, 5}},
        {{1, 3, 5}, {0, 2, 4}},                  // ids 1 2 3 | 5 7 11
        {{3, 5}, {1, 4}, {0, 2}},                // 1 2 | 3 5 | 7 11
        {{3}, {1, 5}, {4}, {0, 2}},              // 1 | 2 3 | 5 | 7 11
        {{}, {3}, {5}, {1}, {}, {4}, {0}, {2}},  // more shards than images
    };
    for (const auto& shards : expected) {
        const unsigned n = static_cast<unsigned>(shards.size());
        for (unsigned i = 1; i <= n; ++i)
            EXPECT_EQ(shardImages(model, allImages(model), {i, n}), shards[i - 1]) << i << "/" << n;
    }
    // A shard of a selection divides the selection alone.
    const std::vector<std::size_t> chosen = {0, 2, 5};  // ids 7 11 2
    // Sorted by id the selection is 2, 7, 11, and floor(3 * 1 / 2) = 1, so shard 1 takes id 2
    // alone. The result holds positions in the model, not in chosen.
    EXPECT_EQ(shardImages(model, chosen, {1, 2}), (std::vector<std::size_t>{5}));
    EXPECT_EQ(shardImages(model, chosen, {2, 2}), (std::vector<std::size_t>{0, 2}));
}

TEST(ModelMerge, TheShardsModelsMergeIntoTheWholeRunsModelBitForBit) {
    Scratch s("merge");
    const ColmapModel model = trackedModel();
    const auto whole = undistortedModel(model, 0.0);
    ASSERT_TRUE(whole.ok());
    // The fixture's point: the undistortion drops keypoints from tracks.
    ASSERT_LT(whole.value().points.trackImageIds.size(), model.points.trackImageIds.size());
    const auto expected = writtenBytes(whole.value(), s.root() / "whole");
    // Seven shards of six images leave the first one empty, so the merge must also take a part
    // without images.
    for (unsigned n = 1; n <= 7; ++n) {
        std::vector<ColmapModel> parts = shardModels(model, n, 0.0);
        const auto merged = mergedModel(model, parts);
        ASSERT_TRUE(merged.ok()) << n << ": " << merged.error().describe();
        EXPECT_EQ(writtenBytes(merged.value(), s.root() / std::to_string(n)), expected) << n;
        // In any order.
        std::reverse(parts.begin(), parts.end());
        const auto reversed = mergedModel(model, parts);
        ASSERT_TRUE(reversed.ok());
        // A folder of its own, so that files of the merge in the first order cannot stand in for
        // missing ones.
        EXPECT_EQ(writtenBytes(reversed.value(), s.root() / ("r" + std::to_string(n))), expected);
    }
}

TEST(ModelMerge, PartsThatDoNotMakeUpTheModelOnceAreRefused) {
    const ColmapModel model = trackedModel();
    // The parts hold images 1 and 2, then 3 and 5, then 7 and 11.
    const std::vector<ColmapModel> three = shardModels(model, 3, 0.0);
    const std::vector<ColmapModel> otherAlpha = shardModels(model, 3, 1.0);
    ColmapModel alteredTrack = three[1];
    // The model's track of point 100 has image 3 before image 5, and so has part 2. After the swap
    // the entries are the same but no longer in the model's order, which the merge must notice.
    std::swap(alteredTrack.points.trackImageIds[0], alteredTrack.points.trackImageIds[1]);
    ColmapModel strangeImage = three[2];
    // The name stays img7.png and only the id changes, so the refusal shows that images are
    // matched by id.
    strangeImage.images[0].id = 99;
    struct Case {
        const char* name;
        std::vector<ColmapModel> parts;
        std::string error;
    };
    // Part numbers in the messages count from 1 in the order given, not by shard: in the second
    // case parts 2 and 3 are both shard 2. With another alpha camera 9 is the one named: part 1's
    // images both use the PINHOLE camera 2, so camera 4 has no image there to compare by.
    const Case cases[] = {
        {"a shard missing", {three[0], three[2]}, "image 3 \"img3.png\" is in no part"},
        {"a shard twice",
         {three[0], three[1], three[1], three[2]},
         "image 3 \"img3.png\" is in part 2 and in part 3"},
        {"a shard of another alpha",
         {three[0], otherAlpha[1], three[2]},
         "part 2: camera 9 differs from part 1's: the parts were made with other options"},
        {"a track out of order",
         {three[0], alteredTrack, three[2]},
         "part 2: the track of point 100 is not a part of the model's"},
        {"an image the model lacks",
         {three[0], three[1], strangeImage},
         "part 3: image 99 \"img7.png\" is not in the model"},
    };
    for (const Case& c : cases) {
        const auto merged = mergedModel(model, c.parts);
        ASSERT_FALSE(merged.ok()) << c.name;
        EXPECT_EQ(merged.error().message, c.error) << c.name;
    }
}

TEST(ModelImageList, EachBadLineIsAnErrorNamingTheFileAndLine) {
    Scratch s("list");
    const ColmapModel model = trackedModel();
    const fs::path list = s.root() / "batch.txt";
    writeText(list, "img5.png\r\n\nimg7.png\nimg2.png");  // CRLF, a blank line, no last newline
    const auto listed = listedImages(model, list);
    ASSERT_TRUE(listed.ok()) << listed.error().describe();
    // Positions in the model, ascending, whatever the order of the lines: img5 is at 4, img7 at 0
    // and img2 at 5.
    EXPECT_EQ(listed.value(), (std::vector<std::size_t>{0, 4, 5}));
    // 4096 bytes is the longest line still looked up as a name, the newline not counted; one byte
    // more is refused for its length.
    const std::string longest(4096, 'a'), tooLong(4097, 'a');
    struct Case {
        std::string text;
        std::string error;
    };
    // The third line of the second case shows that names are compared after a leading "./" is
    // resolved, while the message quotes the line as written.
    const Case cases[] = {
        {"img5.png\nimg6.png\n", ":2: no image of the model is named \"img6.png\""},
        {"img5.png\nimg7.png\n./img5.png\n",
         ":3: \"./img5.png\" is listed twice (first on line 1)"},
        {"../img5.png\n",
         ":1: \"../img5.png\": a \"..\" in the name, which may lead out of its folder"},
        {"/etc/passwd\n", ":1: \"/etc/passwd\": an absolute path, not a name under its folder"},
        {"img5.png\n" + tooLong + "\n",
         ":2: a line longer than 4096 bytes, which no image name is"},
        {longest + "\n", ":1: no image of the model is named \"" + longest + "\""},
    };
    for (const Case& c : cases) {
        writeText(list, c.text);
        const auto bad = listedImages(model, list);
        ASSERT_FALSE(bad.ok()) << c.error;
        EXPECT_EQ(bad.error().describe(), list.string() + c.error);
        // fileSystem tells a list that cannot be read from one whose contents are wrong; the
        // missing file below sets it.
        EXPECT_FALSE(bad.error().fileSystem);
    }
    const auto missing = listedImages(model, s.root() / "none.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().fileSystem);
    const auto folder = listedImages(model, s.root());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().describe(), s.root().string() + ": the image list is not a file");
}

// P/sparse and P/images of trackedModel, its photos PNG for the OpenCV camera and JPEG (of a
// quality of their own) for the PINHOLE one.
struct PhotoProject {
    // Names are changed to .jpg before the photos and the model are written, so the files, the
    // model on disk and the one in memory agree.
    explicit PhotoProject(const std::string& name) : scratch(name) {
        model = trackedModel();
        fs::create_directories(images());
        fs::create_directories(sparse());
        for (std::size_t i = 0; i < model.images.size(); ++i) {
            ColmapImage& image = model.images[i];
            if (image.cameraId == 2) image.name = "img" + std::to_string(image.id) + ".jpg";
            Image8 pixels{16, 12, 3, std::vector<std::uint8_t>(16 * 12 * 3)};
            // The shift by 11 per image gives each photo different pixels, so photos mixed up in
            // the output would be noticed. The remainder keeps values within a byte.
            for (std::size_t k = 0; k < pixels.pixels.size(); ++k)
                pixels.pixels[k] = static_cast<std::uint8_t>((k * 37 + i * 11) % 251);
            // Quality 70 is none of the qualities the tests ask for, so a photo encoded again is
            // unlikely to pass for a copy.
            EXPECT_TRUE(writeImageFile(images() / image.name, pixels, ImageWriteOptions{70}));
        }
        EXPECT_TRUE(writeColmapModel(sparse(), model, ColmapForm::binary).ok());
    }
    fs::path sparse() const { return scratch.root() / "sparse"; }
    fs::path images() const { return scratch.root() / "images"; }
    fs::path out(const std::string& name) const { return scratch.root() / name; }
    ModelUndistortOptions options() const {
        ModelUndistortOptions o;
        o.threads = 2;
        o.modelDir = sparse();
        return o;
    }
    // Owns the folder that the path methods point into, and deletes it together with the project.
    Scratch scratch;
    ColmapModel model;
};

TEST(ModelUndistortPhotos, PinholePhotosAreCopiedAndJpegQualityIsAnOption) {
    PhotoProject p("photos");
    ModelUndistortOptions options = p.options();
    // The first run leaves the quality at its default, the second asks for 40. Comparing their
    // outputs shows which photos the option touches.
    ASSERT_TRUE(undistortModel(p.model, p.images(), p.out("q95"), options).ok());
    options.jpegQuality = 40;
    ASSERT_TRUE(undistortModel(p.model, p.images(), p.out("q40"), options).ok());
    const auto written = undistortModel(p.model, p.images(), p.out("q40"), options);
    ASSERT_FALSE(written.ok());  // an existing output is never replaced without overwrite
    const auto q95 = filesUnder(p.out("q95") / "images"), q40 = filesUnder(p.out("q40") / "images");
    for (const ColmapImage& image : p.model.images) {
        const std::string source = bytesOf(p.images() / image.name);
        if (image.cameraId == 2) {
            // Its own undistorted camera: the file's bytes, at whatever quality it was made.
            EXPECT_EQ(q95.at(image.name), source) << image.name;
            EXPECT_EQ(q40.at(image.name), source) << image.name;
        } else {
            EXPECT_NE(q95.at(image.name), source) << image.name;
            // A PNG file starts with the byte 0x89 and then the letters PNG, so the check skips
            // the first byte.
            EXPECT_EQ(q95.at(image.name).substr(1, 3), "PNG");  // PNG stays PNG, at any quality
            EXPECT_EQ(q40.at(image.name), q95.at(image.name)) << image.name;
        }
    }
    const auto sparse = readColmapModel(p.out("q95") / "sparse");
    ASSERT_TRUE(sparse.ok());
    // Position 1 is camera 2, the PINHOLE one. Its parameters must be unchanged, or the copied
    // photos would no longer fit their camera.
    EXPECT_EQ(sparse.value().cameras[1].params, p.model.cameras[1].params);
    options.jpegQuality = 0;
    const Status bad = undistortModel(p.model, p.images(), p.out("q0"), options);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "JPEG quality 0: expected 1 (smallest) to 100 (best)");
    // A bad option is refused before the output folder is made, so nothing is left behind.
    EXPECT_FALSE(fs::exists(p.out("q0")));
}

TEST(ModelUndistortPhotos, ALensPhotoIsWrittenAtTheJpegQualityAsked) {
    PhotoProject p("quality");
    for (ColmapImage& image : p.model.images) {
        // The photos of camera 2 are JPEG already and would be copied at any quality, so they
        // could not show the option's effect.
        if (image.cameraId != 4) continue;
        const fs::path png = p.images() / image.name;
        image.name = "lens" + std::to_string(image.id) + ".jpg";
        // The file keeps its PNG bytes under a .jpg name: reading must go by the contents, while
        // the output is to be JPEG.
        fs::rename(png, p.images() / image.name);
    }
    std::map<int, std::string> bytes;
    for (const int quality : {95, 40}) {
        ModelUndistortOptions options = p.options();
        // The model in the sparse folder still has the .png names and no longer matches p.model,
        // so it is not given as the source.
        options.modelDir.clear();
        options.jpegQuality = quality;
        const fs::path out = p.out("q" + std::to_string(quality));
        ASSERT_TRUE(undistortModel(p.model, p.images(), out, options).ok());
        // Image 0 belongs to the OpenCV camera, so its photo is really resampled and encoded.
        bytes[quality] = bytesOf(out / "images" / p.model.images[0].name);
    }
    EXPECT_LT(bytes[40].size(), bytes[95].size());
}

TEST(ModelUndistortParts, ShardsIntoOneFolderMergeIntoTheWholeRunAndARetryWritesTheSameBytes) {
    PhotoProject p("parts");
    ASSERT_TRUE(undistortModel(p.model, p.images(), p.out("whole"), p.options()).ok());
    const fs::path shared = p.out("shared");
    // The three runs share one output folder. Each passes a part name made from its shard, which
    // keeps their partial models apart until the merge.
    for (unsigned i = 1; i <= 3; ++i) {
        const ModelShard shard{i, 3};
        const auto images = shardImages(p.model, allImages(p.model), shard);
        const Status s = undistortModelPart(p.model, images, p.images(), shared,
                                            modelPartName(nullptr, &shard), p.options());
        ASSERT_TRUE(s.ok()) << s.error().describe();
    }
    ASSERT_TRUE(mergeModelParts(p.model, shared, false, p.sparse()).ok());
    auto merged = filesUnder(shared);
    // The partial models under parts/ have no counterpart in a whole run, so they are taken out
    // before comparing. erase returns the next entry, since the erased iterator can no longer be
    // advanced.
    for (auto it = merged.begin(); it != merged.end();)
        it = it->first.starts_with("parts/") ? merged.erase(it) : std::next(it);
    EXPECT_EQ(merged, filesUnder(p.out("whole")));
    // A retry of shard 2: refused without overwrite, the same bytes with it.
    const auto before = filesUnder(shared);
    const ModelShard second{2, 3};
    const auto images = shardImages(p.model, allImages(p.model), second);
    const Status refused =
        undistortModelPart(p.model, images, p.images(), shared, "shard-2-of-3", p.options());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().file, (shared / "parts" / "shard-2-of-3").string());
    // Position 1 is image 3, which belongs to shard 2. With its photo gone, the final comparison
    // holds only if the retry really writes it again.
    fs::remove(shared / "images" / p.model.images[1].name);  // as a stopped first try leaves it
    ModelUndistortOptions again = p.options();
    again.overwrite = true;
    ASSERT_TRUE(
        undistortModelPart(p.model, images, p.images(), shared, "shard-2-of-3", again).ok());
    // The snapshot includes the merged model and the other shards' files, so this also shows that
    // the retry left them as they were.
    EXPECT_EQ(filesUnder(shared), before);
    // The merged model is not written over without overwrite.
    EXPECT_FALSE(mergeModelParts(p.model, shared, false, p.sparse()).ok());
    EXPECT_TRUE(mergeModelParts(p.model, shared, true, p.sparse()).ok());
    EXPECT_EQ(filesUnder(shared), before);
}

TEST(ProcessorCount, TheDefaultThreadCountIsTheProcessorsTheProcessMayRunOn) {
    cpu_set_t saved;
    // Process id 0 means the calling thread. Its mask is saved so that it can be put back.
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int allowed = CPU_COUNT(&saved);
    EXPECT_EQ(processorCount(), static_cast<unsigned>(allowed));
    // Processor 0 may not be allowed, as in a container, so the first allowed one is searched for.
    // The loop ends because a running thread has at least one.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Both values are taken while the thread is pinned but checked after the mask is restored, so
    // that later tests do not stay on one processor.
    const unsigned narrowed = processorCount(), threads = threadCount(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(threads, 1u);
    // 0 asks for the default; a count given by the caller is kept, even above the number of
    // processors.
    EXPECT_EQ(threadCount(5), 5u);
}

}  // namespace
}  // namespace orbitview::model_parts_test
