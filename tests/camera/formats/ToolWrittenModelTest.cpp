// A model that COLMAP 3.8 triangulated, bundle-adjusted and wrote itself
// (scripts/make-colmap-fixture.py): the library reads both of its forms alike, writes its
// bytes back, and its projection through each image's lens gives the file's error column.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <variant>

#include "FormatsTestSupport.h"

namespace orbitview {
namespace {

namespace fs = std::filesystem;

const fs::path toolModel = ORBITVIEW_COLMAP38_MODEL;

ColmapModel readForm(const char* form) {
    const auto read = readColmapModel(toolModel / form);
    EXPECT_TRUE(read) << read.error().describe();
    return read ? read.value() : ColmapModel{};
}

// The model with its cameras, images and points in the order of their ids.
ColmapModel inIdOrder(ColmapModel m) {
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(m.cameras.begin(), m.cameras.end(), byId);
    std::sort(m.images.begin(), m.images.end(), byId);
    const ColmapPoints3D& p = m.points;
    std::vector<std::size_t> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return p.ids[a] < p.ids[b]; });
    ColmapPoints3D q;
    for (const std::size_t i : order) {
        q.ids.push_back(p.ids[i]);
        q.xyz.insert(q.xyz.end(), p.xyz.begin() + 3 * i, p.xyz.begin() + 3 * i + 3);
        q.rgb.insert(q.rgb.end(), p.rgb.begin() + 3 * i, p.rgb.begin() + 3 * i + 3);
        q.errors.push_back(p.errors[i]);
        for (std::uint64_t j = p.trackStarts[i]; j < p.trackStarts[i + 1]; ++j) {
            q.trackImageIds.push_back(p.trackImageIds[j]);
            q.trackPoint2D.push_back(p.trackPoint2D[j]);
        }
        q.trackStarts.push_back(q.trackImageIds.size());
    }
    m.points = q;
    return m;
}

// The tool writes the two forms in different record orders (the text one from its model
// converter): the same records all the same, every double bit for bit.
TEST(ToolWrittenModel, TextAndBinaryFormsHoldTheSameRecords) {
    const ColmapModel binary = readForm("binary"), text = readForm("text");
    ASSERT_EQ(binary.points.size(), 200u);
    ASSERT_NE(binary.points.ids, text.points.ids);
    testing::expectSameModel(inIdOrder(text), inIdOrder(binary));
}

// Written back, each form is the tool's bytes: its number formatting, header lines and counts.
TEST(ToolWrittenModel, WrittenBackEachFormIsTheToolsBytes) {
    testing::ScratchFolder folder("tool_written");
    ASSERT_TRUE(writeColmapModel(folder.path(), readForm("binary"), ColmapForm::binary));
    ASSERT_TRUE(writeColmapModel(folder.path(), readForm("text"), ColmapForm::text));
    for (const char* name : {"cameras.txt", "images.txt", "points3D.txt"})
        EXPECT_EQ(testing::fileBytes(folder.path() / name),
                  testing::fileBytes(toolModel / "text" / name))
            << name;
    for (const char* name : {"cameras.bin", "images.bin", "points3D.bin"})
        EXPECT_EQ(testing::fileBytes(folder.path() / name),
                  testing::fileBytes(toolModel / "binary" / name))
            << name;
}

// The mean over each point's track of the distance between the keypoint and the point's
// projection through the observing image's camera with its lens.
std::vector<double> trackMeans(const ColmapModel& m) {
    std::map<std::uint32_t, AnyCamera> cameras;
    for (const ColmapImage& image : m.images) {
        const auto camera =
            std::find_if(m.cameras.begin(), m.cameras.end(),
                         [&](const ColmapCamera& c) { return c.id == image.cameraId; });
        const CameraIntrinsics k = intrinsicsFromColmap(*camera).value();
        cameras.emplace(image.id, colmapImageCamera(image, k).value());
    }
    std::map<std::uint32_t, const ColmapImage*> images;
    for (const ColmapImage& image : m.images) images[image.id] = &image;
    const ColmapPoints3D& p = m.points;
    std::vector<double> means;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3 x(p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2]);
        double sum = 0;
        for (std::uint64_t j = p.trackStarts[i]; j < p.trackStarts[i + 1]; ++j) {
            const ColmapImage& image = *images.at(p.trackImageIds[j]);
            const ImagePoint q =
                std::visit([&](const auto& c) { return c.project(x); }, cameras.at(image.id));
            EXPECT_GT(q.depth, 0);
            const std::uint32_t k = p.trackPoint2D[j];
            sum += std::hypot(q.x - image.points2D[2 * k], q.y - image.points2D[2 * k + 1]);
        }
        means.push_back(sum / static_cast<double>(p.trackStarts[i + 1] - p.trackStarts[i]));
    }
    return means;
}

// Differences measured: at most 3.5e-14 px, from the tool's and the library's arithmetic
// taking different routes to the same pixel; a lens coefficient misused moves them by pixels.
TEST(ToolWrittenModel, EachPointsMeanErrorThroughItsImagesLensesIsTheFilesErrorColumn) {
    for (const char* form : {"binary", "text"}) {
        SCOPED_TRACE(form);
        const ColmapModel m = readForm(form);
        // What the model is made of: the three lenses, tracks of several lengths and
        // observations the tool filtered out (keypoints left without a point).
        std::set<ColmapCameraModel> models;
        for (const ColmapCamera& c : m.cameras) models.insert(c.model);
        EXPECT_EQ(models, (std::set<ColmapCameraModel>{ColmapCameraModel::pinhole,
                                                       ColmapCameraModel::opencv,
                                                       ColmapCameraModel::opencvFisheye}));
        std::set<std::uint64_t> lengths;
        for (std::size_t i = 0; i < m.points.size(); ++i)
            lengths.insert(m.points.trackStarts[i + 1] - m.points.trackStarts[i]);
        EXPECT_GE(lengths.size(), 4u);
        std::size_t unused = 0;
        for (const ColmapImage& image : m.images)
            unused += static_cast<std::size_t>(
                std::count(image.point3DIds.begin(), image.point3DIds.end(), colmapNoPoint3D));
        EXPECT_GT(unused, 50u);

        const std::vector<double> means = trackMeans(m);
        double worst = 0;
        for (std::size_t i = 0; i < means.size(); ++i) {
            EXPECT_NEAR(means[i], m.points.errors[i], 1e-9) << "point " << m.points.ids[i];
            worst = std::max(worst, std::abs(means[i] - m.points.errors[i]));
        }
        std::ostringstream text;
        text << std::scientific << std::setprecision(2) << worst;
        RecordProperty(std::string("worst_difference_px_") + form, text.str());
    }
}

}  // namespace
}  // namespace orbitview
