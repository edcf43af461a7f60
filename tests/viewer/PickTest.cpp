// Picking in the running viewer: a click where Mesa drew a point selects that point, a click on
// a frustum its image; the report of the selection holds the file's track, each observation's
// error through the library's projection with that image's lens, and the distance measured.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/raster/Rasterise.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"
#include "SyntheticTracks.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Model {
    ColmapModel model;
    fs::path folder;
};

Model writeTracked(const std::string& name, std::size_t points) {
    Model m{syntheticReconstruction(points),
            fs::temp_directory_path() / ("orbitview_pick_" + name)};
    addTracks(m.model, 1);
    fs::remove_all(m.folder);
    fs::create_directories(m.folder / "sparse");
    EXPECT_TRUE(writeColmapModel(m.folder / "sparse", m.model, ColmapForm::binary));
    return m;
}

const ColmapImage& imageOf(const ColmapModel& m, std::uint32_t id) {
    return *std::find_if(m.images.begin(), m.images.end(),
                         [&](const ColmapImage& i) { return i.id == id; });
}

const ColmapCamera& cameraOf(const ColmapModel& m, std::uint32_t id) {
    return *std::find_if(m.cameras.begin(), m.cameras.end(),
                         [&](const ColmapCamera& c) { return c.id == id; });
}

// The library's projection of point `point` through image `id` with its lens.
ImagePoint projection(const ColmapModel& m, std::uint32_t id, std::size_t point) {
    const ColmapImage& image = imageOf(m, id);
    const CameraIntrinsics k = intrinsicsFromColmap(cameraOf(m, image.cameraId)).value();
    const AnyCamera camera = colmapImageCamera(image, k).value();
    const Vec3 x(m.points.xyz[3 * point], m.points.xyz[3 * point + 1], m.points.xyz[3 * point + 2]);
    return std::visit([&](const auto& c) { return c.project(x); }, camera);
}

// The report the viewer writes on `j`, once a new one is there.
Json reportAfterJ(const RunningViewer& viewer, const fs::path& file) {
    fs::remove(file);
    viewer.key("j");
    const auto deadline = Clock::now() + milliseconds(20000);
    while (Clock::now() < deadline) {
        if (fs::exists(file)) {
            std::ifstream in(file);
            const Json report = Json::parse(in, nullptr, false);
            if (!report.is_discarded()) return report;
        }
        std::this_thread::sleep_for(milliseconds(40));
    }
    return Json();
}

bool click(const RunningViewer& viewer, int x, int y, bool shift = false) {
    std::vector<std::string> args = {"mousemove", "--window", std::to_string(viewer.window()),
                                     std::to_string(x), std::to_string(y)};
    if (shift) args.insert(args.end(), {"keydown", "shift"});
    args.insert(args.end(), {"click", "1"});
    if (shift) args.insert(args.end(), {"keyup", "shift"});
    return viewer.xdotool(args);
}

bool black(const Rgb& c) { return c == Rgb{0, 0, 0}; }

// Every observation as the file holds it, its error the library's projection through the
// image's lens minus the keypoint; their mean the file's error column.
void expectTrackOfFile(const ColmapModel& m, std::size_t point, const Json& report) {
    const ColmapPoints3D& p = m.points;
    ASSERT_EQ(report["selection"]["id"], p.ids[point]);
    const Json& track = report["track"];
    const std::uint64_t begin = p.trackStarts[point], end = p.trackStarts[point + 1];
    ASSERT_EQ(track.size(), end - begin);
    ASSERT_EQ(report["selection"]["track_length"], end - begin);
    double sum = 0;
    for (std::uint64_t j = begin; j < end; ++j) {
        const Json& o = track[j - begin];
        const std::uint32_t id = p.trackImageIds[j], keypoint = p.trackPoint2D[j];
        EXPECT_EQ(o["image_id"], id);
        EXPECT_EQ(o["image_name"], imageOf(m, id).name);
        EXPECT_EQ(o["keypoint_index"], keypoint);
        const ColmapImage& image = imageOf(m, id);
        const double kx = image.points2D[2 * keypoint], ky = image.points2D[2 * keypoint + 1];
        EXPECT_EQ(o["keypoint"][0].get<double>(), kx);
        EXPECT_EQ(o["keypoint"][1].get<double>(), ky);
        const ImagePoint q = projection(m, id, point);
        EXPECT_NEAR(o["projection"][0].get<double>(), q.x, 1e-12);
        EXPECT_NEAR(o["projection"][1].get<double>(), q.y, 1e-12);
        EXPECT_NEAR(o["error"].get<double>(), std::hypot(q.x - kx, q.y - ky), 1e-12);
        sum += o["error"].get<double>();
    }
    ASSERT_GT(end, begin);
    EXPECT_NEAR(sum / static_cast<double>(end - begin), p.errors[point], 1e-9);
    EXPECT_NEAR(report["selection"]["mean_error"].get<double>(), p.errors[point], 1e-9);
    EXPECT_EQ(report["selection"]["error"].get<double>(), p.errors[point]);
}

// --point selects the point from the start, and --report with --screenshot writes what the
// panel shows: here a point seen through the pinhole, OPENCV and fisheye lenses.
TEST(PickReport, PointGivenByIdHasTheFilesTrackWithEachLensesError) {
    const Model m = writeTracked(currentTestName(), 4000);
    const ColmapPoints3D& p = m.model.points;
    // The point seen through the most cameras, the first of them.
    std::size_t chosen = 0, most = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        std::set<std::uint32_t> cameras;
        for (std::uint64_t j = p.trackStarts[i]; j < p.trackStarts[i + 1]; ++j)
            cameras.insert(imageOf(m.model, p.trackImageIds[j]).cameraId);
        if (cameras.size() > most) {
            most = cameras.size();
            chosen = i;
        }
    }
    ASSERT_EQ(most, 3u);
    const fs::path png = m.folder / "shot.png", json = m.folder / "report.json";
    RunningViewer viewer(
        ORBITVIEW_BINARY,
        {"orbitview-" + currentTestName(), (m.folder / "sparse").string(), "--point",
         std::to_string(p.ids[chosen]), "--screenshot", png.string(), "--report", json.string()},
        {});
    ASSERT_EQ(viewer.waitForExit(), 0);
    std::ifstream in(json);
    const Json report = Json::parse(in, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["selection"]["kind"], "point");
    expectTrackOfFile(m.model, chosen, report);
    EXPECT_EQ(report["counts"]["points"], p.size());
    EXPECT_EQ(report["counts"]["images"], m.model.images.size());
}

// The same report on the model COLMAP 3.8 triangulated and wrote itself, in both forms: the
// point with the longest track among those seen through all three lenses, and the point with
// the shortest track.
TEST(PickReport, OnAModelTheToolWroteTheTrackAndErrorsAreTheFiles) {
    for (const char* form : {"binary", "text"}) {
        SCOPED_TRACE(form);
        const fs::path folder = fs::path(ORBITVIEW_COLMAP38_MODEL) / form;
        const ColmapModel m = readColmapModel(folder).value();
        const ColmapPoints3D& p = m.points;
        const auto length = [&](std::size_t i) { return p.trackStarts[i + 1] - p.trackStarts[i]; };
        std::optional<std::size_t> longest;
        std::size_t shortest = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            std::set<std::uint32_t> cameras;
            for (std::uint64_t j = p.trackStarts[i]; j < p.trackStarts[i + 1]; ++j)
                cameras.insert(imageOf(m, p.trackImageIds[j]).cameraId);
            if (cameras.size() == 3 && (!longest || length(i) > length(*longest))) longest = i;
            if (length(i) < length(shortest)) shortest = i;
        }
        ASSERT_TRUE(longest);
        ASSERT_LT(length(shortest), length(*longest));
        for (const std::size_t point : {*longest, shortest}) {
            const fs::path out =
                fs::temp_directory_path() / ("orbitview_pick_" + currentTestName() + "_" + form);
            fs::remove_all(out);
            fs::create_directories(out);
            RunningViewer viewer(
                ORBITVIEW_BINARY,
                {"orbitview-" + currentTestName(), folder.string(), "--point",
                 std::to_string(p.ids[point]), "--screenshot", (out / "shot.png").string(),
                 "--report", (out / "report.json").string()},
                {});
            ASSERT_EQ(viewer.waitForExit(), 0);
            std::ifstream in(out / "report.json");
            const Json report = Json::parse(in, nullptr, false);
            ASSERT_FALSE(report.is_discarded());
            expectTrackOfFile(m, point, report);
            EXPECT_EQ(report["counts"]["points"], p.size());
        }
    }
}

// Look-through at the image's own size draws the library's index image: a click on a pixel
// selects the point that wins it; `.` then looks through its observing images in turn, the
// keypoint marked green and the projection ringed in magenta.
TEST(Pick, AClickInLookThroughSelectsThePointDrawnThere) {
    const Model m = writeTracked(currentTestName(), 20000);
    const ColmapPoints3D& p = m.model.points;
    const ColmapImage& image = imageOf(m.model, pinholeImage);
    const CameraIntrinsics k = intrinsicsFromColmap(cameraOf(m.model, image.cameraId)).value();
    std::vector<Vec3> cloud;
    for (std::size_t i = 0; i < p.size(); ++i)
        cloud.emplace_back(p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2]);
    std::vector<std::int64_t> index(static_cast<std::size_t>(k.width) * k.height);
    ASSERT_TRUE(rasterise(cameraFromPinhole(colmapImagePinhole(image, k), k.width, k.height), cloud,
                          RasterImages{{}, index, {}}));
    // A pixel right of the middle whose point is seen by three images or more.
    int x = -1, y = k.height / 2;
    for (int c = k.width / 2; c < k.width && x < 0; ++c) {
        const std::int64_t i = index[static_cast<std::size_t>(y) * k.width + c];
        if (i >= 0 && p.trackStarts[i + 1] - p.trackStarts[i] >= 3) x = c;
    }
    ASSERT_GE(x, 0);
    const auto point = static_cast<std::size_t>(index[static_cast<std::size_t>(y) * k.width + x]);

    const fs::path json = m.folder / "report.json";
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), (m.folder / "sparse").string(),
                          "--camera", std::to_string(pinholeImage), "--report", json.string()},
                         {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot before = viewer.waitFor([](const Screenshot&) { return true; });
    ASSERT_TRUE(click(viewer, x, y));
    ASSERT_FALSE(viewer.waitForChangeFrom(before).empty());
    Json report = reportAfterJ(viewer, json);
    ASSERT_EQ(report["selection"]["kind"], "point");
    expectTrackOfFile(m.model, point, report);

    // The second observing image.
    const std::uint32_t second = p.trackImageIds[p.trackStarts[point] + 1];
    viewer.key("period");
    viewer.key("period");
    report = reportAfterJ(viewer, json);
    ASSERT_EQ(report["looking_through"], second);
    const Json& o = report["track"][1];
    const Screenshot shown = viewer.waitFor([](const Screenshot&) { return true; });
    const auto near = [&](double cx, double cy, int reach, const Rgb& colour) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int px = static_cast<int>(std::floor(cx)) + dx;
                const int py = static_cast<int>(std::floor(cy)) + dy;
                if (px >= 0 && py >= 0 && px < shown.width && py < shown.height &&
                    shown.at(px, py) == colour)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(
        near(o["keypoint"][0].get<double>(), o["keypoint"][1].get<double>(), 1, Rgb{0, 255, 0}));
    EXPECT_TRUE(near(o["projection"][0].get<double>(), o["projection"][1].get<double>(), 7,
                     Rgb{255, 0, 255}));
    // `,` goes back to the first.
    viewer.key("comma");
    report = reportAfterJ(viewer, json);
    EXPECT_EQ(report["looking_through"], p.trackImageIds[p.trackStarts[point]]);
}

// On the tool's model, a click in the look-through view of its PINHOLE image selects the point
// the library's index image has on that pixel, with the file's track and errors.
TEST(Pick, AClickInLookThroughOnAModelTheToolWroteSelectsThePointDrawnThere) {
    const fs::path folder = fs::path(ORBITVIEW_COLMAP38_MODEL) / "binary";
    const ColmapModel m = readColmapModel(folder).value();
    const ColmapPoints3D& p = m.points;
    const auto image = std::find_if(m.images.begin(), m.images.end(), [&](const ColmapImage& i) {
        return cameraOf(m, i.cameraId).model == ColmapCameraModel::pinhole;
    });
    ASSERT_NE(image, m.images.end());
    const CameraIntrinsics k = intrinsicsFromColmap(cameraOf(m, image->cameraId)).value();
    std::vector<Vec3> cloud;
    for (std::size_t i = 0; i < p.size(); ++i)
        cloud.emplace_back(p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2]);
    std::vector<std::int64_t> index(static_cast<std::size_t>(k.width) * k.height);
    ASSERT_TRUE(rasterise(cameraFromPinhole(colmapImagePinhole(*image, k), k.width, k.height),
                          cloud, RasterImages{{}, index, {}}));
    // The first pixel, row by row from the middle down, whose point is seen by five images or
    // more and has no other point drawn within the pick radius.
    std::optional<std::pair<int, int>> at;
    for (int y = k.height / 2; y < k.height - 8 && !at; ++y)
        for (int x = 8; x < k.width - 8 && !at; ++x) {
            const std::int64_t i = index[static_cast<std::size_t>(y) * k.width + x];
            if (i < 0 || p.trackStarts[i + 1] - p.trackStarts[i] < 5) continue;
            bool alone = true;
            for (int dy = -7; dy <= 7; ++dy)
                for (int dx = -7; dx <= 7; ++dx) {
                    const std::int64_t j =
                        index[static_cast<std::size_t>(y + dy) * k.width + x + dx];
                    alone = alone && (j < 0 || j == i);
                }
            if (alone) at = std::pair{x, y};
        }
    ASSERT_TRUE(at);
    const auto point =
        static_cast<std::size_t>(index[static_cast<std::size_t>(at->second) * k.width + at->first]);

    const fs::path json =
        fs::temp_directory_path() / ("orbitview_pick_" + currentTestName() + ".json");
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), folder.string(), "--camera",
                          std::to_string(image->id), "--report", json.string()},
                         {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot before = viewer.waitFor([](const Screenshot&) { return true; });
    ASSERT_TRUE(click(viewer, at->first, at->second));
    ASSERT_FALSE(viewer.waitForChangeFrom(before).empty());
    const Json report = reportAfterJ(viewer, json);
    ASSERT_EQ(report["selection"]["kind"], "point");
    expectTrackOfFile(m, point, report);
}

// The only point of the file with this colour.
std::optional<std::size_t> pointOfColour(const ColmapPoints3D& p, const Rgb& c) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p.rgb[3 * i] == c.r && p.rgb[3 * i + 1] == c.g && p.rgb[3 * i + 2] == c.b) {
            if (found) return std::nullopt;
            found = i;
        }
    return found;
}

// Whether every pixel within `reach` of (x, y) but (x, y) itself is black.
bool alone(const Screenshot& s, int x, int y, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if ((dx != 0 || dy != 0) && !black(s.at(x + dx, y + dy))) return false;
    return true;
}

// In the orbit view Mesa's pixel says which point is drawn where: a lone pixel whose colour
// only one point of the file has. A click there selects it, a shift+click on another measures
// the distance between the two; a click on a lone piece of a frustum selects its image, whose
// frustum turns yellow.
TEST(Pick, InTheOrbitViewAClickSelectsTheDrawnPointOrFrustum) {
    const Model m = writeTracked(currentTestName(), 3000);
    const ColmapPoints3D& p = m.model.points;
    const fs::path json = m.folder / "report.json";
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), (m.folder / "sparse").string(),
                          "--report", json.string()},
                         {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot shown = viewer.waitFor([](const Screenshot& s) {
        return std::any_of(s.rgb.begin(), s.rgb.end(), [](std::uint8_t v) { return v != 0; });
    });
    ASSERT_FALSE(shown.empty());
    // Lone points in the lower half, away from the panel, at least 40 pixels apart.
    struct Found {
        int x, y;
        std::size_t point;
    };
    std::vector<Found> points;
    int frustumX = -1, frustumY = -1;
    for (int y = shown.height / 2; y < shown.height - 12; ++y)
        for (int x = 12; x < shown.width - 12; ++x) {
            const Rgb c = shown.at(x, y);
            if (black(c)) continue;
            if (c == Rgb{70, 160, 255}) {
                bool clear = frustumX < 0;
                for (int dy = -10; dy <= 10 && clear; ++dy)
                    for (int dx = -10; dx <= 10 && clear; ++dx) {
                        const Rgb n = shown.at(x + dx, y + dy);
                        clear = black(n) || n == Rgb{70, 160, 255};
                    }
                if (clear) {
                    frustumX = x;
                    frustumY = y;
                }
                continue;
            }
            if (points.size() >= 2 || !alone(shown, x, y, 1)) continue;
            const auto point = pointOfColour(p, c);
            if (!point) continue;
            if (!points.empty() && std::hypot(points[0].x - x, points[0].y - y) < 40) continue;
            points.push_back({x, y, *point});
        }
    ASSERT_EQ(points.size(), 2u);
    ASSERT_GE(frustumX, 0);

    ASSERT_TRUE(click(viewer, points[0].x, points[0].y));
    Json report = reportAfterJ(viewer, json);
    ASSERT_EQ(report["selection"]["kind"], "point");
    EXPECT_EQ(report["selection"]["id"], p.ids[points[0].point]);
    EXPECT_FALSE(report.contains("measure"));

    ASSERT_TRUE(click(viewer, points[1].x, points[1].y, true));
    report = reportAfterJ(viewer, json);
    EXPECT_EQ(report["selection"]["id"], p.ids[points[1].point]);
    ASSERT_TRUE(report.contains("measure"));
    EXPECT_EQ(report["measure"]["from"], p.ids[points[0].point]);
    EXPECT_EQ(report["measure"]["to"], p.ids[points[1].point]);
    const auto at = [&](std::size_t i, int a) { return p.xyz[3 * i + a]; };
    const double d = std::hypot(at(points[1].point, 0) - at(points[0].point, 0),
                                at(points[1].point, 1) - at(points[0].point, 1),
                                at(points[1].point, 2) - at(points[0].point, 2));
    EXPECT_NEAR(report["measure"]["distance"].get<double>(), d, 1e-12 * d);
    // m hides the distance.
    viewer.key("m");
    EXPECT_FALSE(reportAfterJ(viewer, json).contains("measure"));

    ASSERT_TRUE(click(viewer, frustumX, frustumY));
    report = reportAfterJ(viewer, json);
    ASSERT_EQ(report["selection"]["kind"], "image");
    const ColmapImage& picked = imageOf(m.model, report["selection"]["id"].get<std::uint32_t>());
    EXPECT_EQ(report["selection"]["name"], picked.name);
    EXPECT_EQ(report["selection"]["keypoints"], picked.point3DIds.size());
    EXPECT_EQ(report["selection"]["observations"], picked.point3DIds.size() - 3);
    const Screenshot after = viewer.waitFor([&](const Screenshot& s) {
        return s.at(frustumX, frustumY) == Rgb{255, 220, 0};
    });
    EXPECT_FALSE(after.empty()) << "the picked frustum is not drawn yellow at " << frustumX << ", "
                                << frustumY;
    EXPECT_EQ(report["counts"]["shown"], p.size());

    // T raised until the first point's track is too short: the report counts the points the
    // filter leaves, as the file has them, and a click where that point was drawn no longer
    // picks it, nor any other point the filter hides.
    const auto trackLength = [&](std::size_t i) {
        return static_cast<std::uint32_t>(p.trackStarts[i + 1] - p.trackStarts[i]);
    };
    const std::uint32_t minTrack = trackLength(points[0].point) + 1;
    ASSERT_LE(minTrack, 12u);
    for (std::uint32_t k = 1; k < minTrack; ++k) ASSERT_TRUE(viewer.key("T"));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < p.size(); ++i) kept += trackLength(i) >= minTrack ? 1 : 0;
    ASSERT_LT(kept, p.size());
    report = reportAfterJ(viewer, json);
    EXPECT_EQ(report["counts"]["shown"], kept);
    EXPECT_EQ(report["counts"]["points"], p.size());
    ASSERT_TRUE(click(viewer, points[0].x, points[0].y));
    report = reportAfterJ(viewer, json);
    if (report["selection"].is_object() && report["selection"]["kind"] == "point") {
        EXPECT_NE(report["selection"]["id"], p.ids[points[0].point]);
        EXPECT_GE(report["selection"]["track_length"].get<std::uint32_t>(), minTrack);
    }
}

}  // namespace
}  // namespace orbitview::test
