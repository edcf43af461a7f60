#pragma once

#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/viewer/CameraPath.h>
#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/OrbitRaster.h>
#include <orbitview/viewer/Overlays.h>
#include <orbitview/viewer/Pick.h>
#include <orbitview/viewer/Scene.h>
#include <orbitview/viewer/image/ImageFiles.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbitview::viewer {

// The vertical field of view of the orbit view, as the two-sphere scene has it.
inline constexpr double orbitFieldOfViewDegrees = 70.0;

// Where the orbit starts: around the framing box's centre, far enough for the sphere around
// the box to fit the window of this aspect (width over height), looking along the mean
// viewing direction of the images with their mean up (the default frame without images).
struct OrbitStart {
    Vec3 target;
    double distance;
    OrbitFrame frame;
};
OrbitStart orbitStart(const Scene& scene, const Box& box, double aspect);

// The distance from a camera's eye to its frustum's image rectangle: a twentieth of the
// framing box's diagonal.
double frustumDepth(const Box& box);

// The rectangle of the window that shows an image in look-through: the image scaled by `scale`
// to fit with its aspect kept, centred (offsets rounded down). It fills the window's width or
// height exactly, the axis of the smaller ratio (window over image); the other size is that
// ratio times the image's, rounded down, at least 1. At the image's own size, scale 1 and the
// image's size.
struct ImageRectangle {
    double scale;
    std::int32_t x, y, width, height;  // from the window's top-left corner
};
ImageRectangle imageRectangle(std::int32_t imageWidth, std::int32_t imageHeight,
                              std::int32_t windowWidth, std::int32_t windowHeight);

// The viewer of a scene: its state, and the GLUT callbacks that draw it and handle input.
struct SceneViewer {
    Scene scene;
    Box box;
    double frustumDepth = 1;
    std::vector<Frustum> frusta;  // sceneFrusta(scene, frustumDepth), made once
    // The frusta's line and corner vertices, as drawn (SceneDisplay.cpp), made once.
    std::vector<Vec3> frustumLines, frustumCorners;
    // thinnedCloud(n, thinnedAbove) of the n = thinnedCount points the filters show, made again
    // only when that count changes.
    std::vector<std::uint32_t> thinned;
    std::size_t thinnedCount = 0;
    int selected = 0;  // index into scene.images
    bool lookingThrough = false;
    bool showFrusta = true;
    float pointSize = 1;
    Overlays overlays;
    int windowWidth = 1, windowHeight = 1;
    std::optional<std::string> screenshot;  // the first frame goes there, then the program ends
    std::optional<std::string> report;      // where the screenshot's report and `j` write

    // What is picked, the point picked before it (measured against), the place in the picked
    // point's observing images that `,` and `.` have come to (-1 before the first step), and
    // whether the distance between the two points is shown.
    Selection picked;
    std::optional<std::size_t> previousPoint;
    int trackStep = -1;
    bool measuring = false;
    WindowView orbitView;          // the matrices of the last orbit frame, for the next click
    int pressX = -1, pressY = -1;  // where the left button went down; -1 after a drag

    // Counts the inputs that may change the picture: a whole cloud drawn over several frames
    // is for the view of one count.
    std::uint64_t inputs = 0;
    // What the front buffer shows, and how far the back buffer has come with the whole cloud.
    struct FullDraw {
        std::uint64_t shown = ~std::uint64_t{0};   // the inputs count of the frame on screen
        std::uint64_t inputs = ~std::uint64_t{0};  // that of the cloud being drawn
        std::size_t next = 0;                      // its first point not drawn yet
    } full;

    // The camera path through the images (--frames writes it, key y plays it), and the camera
    // the look-through shows while one of its frames is on screen.
    struct Path {
        std::vector<PathFrame> frames;
        bool orbitStyle = false;
        std::optional<std::filesystem::path> folder;  // --frames: each frame a PNG there
        bool playing = false;
        std::size_t next = 0;
    } path;
    // Only between two images: a frame at an image shows that image itself.
    std::optional<SceneImage> pathView;
    std::uint64_t pathViews = 0;  // counts the path frames shown: the look-through's cache key

    // What look-through draws, kept until the camera or the window size changes.
    struct LookThrough {
        int image = -1, windowWidth = 0, windowHeight = 0;
        std::uint64_t overlays = ~std::uint64_t{0};  // the overlays' version
        std::uint64_t view = 0;                      // the pathViews count
        std::vector<float> xy;  // pixel centres, window pixels from the top-left
        std::vector<std::uint8_t> rgb;
        std::vector<std::int64_t> indices;  // the point drawn at each
        std::optional<RgbImage> photo;
    } look;

    // The images of the rasterised orbit cloud, kept for the next frame.
    OrbitRaster raster;
};

// The one viewer the callbacks use; set before the window opens.
SceneViewer& sceneViewer();

// The image look-through shows: a path frame's between two images, else the selected one.
const SceneImage& lookedThrough(const SceneViewer& v);

// One frame of the scene as the viewer's state has it (orbit or look-through, with the overlays
// that are on and the selection), into the back buffer.
void drawSceneFrame(SceneViewer& v);
// The back buffer as drawn, row by row from the top: the screenshot and the path's frames.
RgbImage backBuffer(const SceneViewer& v);
// The camera path: every frame to a PNG in path.folder, then the program ends (status 1 when a
// file cannot be written); the next frame of the path being played; key y starts or stops it.
void writePathFrames(SceneViewer& v);
void showNextPathFrame(SceneViewer& v);
void togglePath(SceneViewer& v);

void sceneReshape(int width, int height);
void sceneDisplay();
void sceneKeyboard(unsigned char key, int x, int y);
void sceneMouse(int button, int state, int x, int y);
void sceneMotion(int x, int y);

// The most points GL draws in a frame while dragging (a rasterised cloud is always whole): the
// whole cloud up to this many; a larger one thinned to its subset `thinned`, the same points every
// frame. The mouse button's release draws the whole cloud again.
inline constexpr std::size_t thinnedAbove = 2'000'000;

// At rest, a cloud of more than thinnedAbove points that GL draws is shown thinned first, then
// drawn whole into the back buffer, this many points a frame, each frame finished before the next
// input is handled, and shown only once it is complete.
inline constexpr std::size_t pointsPerFrame = 500'000;

// From this many shown points the orbit view's cloud is drawn by the library's rasterise
// (OrbitRaster), whole, in every frame, while dragging and at rest; fewer are GL points, as the
// small models of the tests and the README's pictures are. The raster was the faster from the
// smallest cloud measured, 25,000 points (docs/performance.md).
// GL points draw it too under the parallel projection (o), whose depth rasterise does not
// order by, and at point sizes above 1.
inline constexpr std::size_t rasterisedFrom = 50'000;

// Whether the orbit view's cloud is rasterised (see rasterisedFrom); needs prepareShown.
bool orbitRasterised(const SceneViewer& v);

}  // namespace orbitview::viewer
