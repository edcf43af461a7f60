/*
 * Starts the program in one of two modes: the built-in spheres when the options name no scene,
 * otherwise a scene loaded from disk. The scene, the selection, the camera path and the window
 * size are settled before GLUT is initialised, so a bad input ends with a message and status 1
 * without opening a window. GLUT callbacks take no user argument, so the loaded state reaches them
 * through the shared object from sceneViewer() and the globals viewTarget, viewDistance and
 * viewFrame.
 */
#include <GL/glut.h>
#include <orbitview/viewer/Options.h>
#include <orbitview/viewer/SceneCache.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/SelectionPanel.h>
#include <orbitview/viewer/StartView.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace orbitview;

// The two spheres, as the viewer has always shown them.
int runSpheres(const viewer::Options& options, int argc, char** argv) {
    // glutInit removes the arguments it recognises from argv, so windowTitle below sees what is
    // left.
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    // A geometry can come without a size; the default then holds for both dimensions.
    const bool sized = options.geometry && options.geometry->width;
    glutInitWindowSize(sized ? *options.geometry->width : 1000,
                       sized ? *options.geometry->height : 700);
    glutCreateWindow(windowTitle(argc, argv));
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutMainLoop();
    return 0;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orbitview: %s\n", message.c_str());
    return 1;
}

// The window: 1000 by 700, or when starting in an image, the image's own size where it fits
// a 1280 by 1024 screen, else the image scaled down to fit 1000 by 700.
void windowSize(const viewer::SceneViewer& v, bool inImage, int& width, int& height) {
    width = 1000;
    height = 700;
    if (!inImage) return;
    // Reads the selected image, so v.selected must hold a valid index before the call when inImage
    // is true.
    const auto& k = v.scene.images[v.selected].intrinsics;
    if (k.width <= 1280 && k.height <= 1024) {
        width = k.width;
        height = k.height;
        return;
    }
    // The smaller ratio keeps both sides within bounds: 4000 by 2000 gives min(0.25, 0.35), so
    // 1000 by 500. A very long image such as 20000 by 10 would truncate to height 0, hence the
    // floor of 1.
    const double scale = std::min(1000.0 / k.width, 700.0 / k.height);
    width = std::max(1, static_cast<int>(k.width * scale));
    height = std::max(1, static_cast<int>(k.height * scale));
}

// Loads the scene into the viewer and sets the window's size and the orbit's start; the fault
// when it cannot.
std::optional<std::string> prepareScene(const viewer::Options& options, int& width, int& height) {
    auto loaded = viewer::loadScene(*options.scene, options.images);
    if (!loaded) return loaded.error().describe();
    viewer::SceneViewer& v = viewer::sceneViewer();
    v.scene = std::move(loaded.value());
    for (const std::string& skipped : v.scene.skipped)
        std::fprintf(stderr, "orbitview: image left out: %s\n", skipped.c_str());
    if (options.camera) {
        const auto& images = v.scene.images;
        const auto found = std::find_if(images.begin(), images.end(), [&](const auto& image) {
            return image.id == *options.camera;
        });
        if (found == images.end())
            return options.scene->string() + ": no image with id " +
                   std::to_string(*options.camera);
        // The option names an image by its id, while the viewer selects by position in the list,
        // so the iterator is turned into an index.
        v.selected = static_cast<int>(found - images.begin());
        v.lookingThrough = true;
    }
    if (options.point) {
        const auto point = viewer::pointWithId(v.scene, *options.point);
        if (!point)
            return options.scene->string() + ": no point with id " + std::to_string(*options.point);
        viewer::selectPoint(v, *point);
    }
    if (options.screenshot) v.screenshot = options.screenshot->string();
    if (options.report) v.report = options.report->string();
    // These steps build on one another: the box gives the frustum depth, the depth gives the
    // frusta, and the orbit's start further down needs both box and frusta.
    v.box = viewer::framingBox(v.scene);
    v.frustumDepth = viewer::frustumDepth(v.box);
    v.frusta = viewer::sceneFrusta(v.scene, v.frustumDepth);
    v.thinned = viewer::thinnedCloud(v.scene.size(), viewer::thinnedAbove);
    v.thinnedCount = v.scene.size();
    const viewer::PathOrder order = viewer::pathOrder(v.scene, options.pathIds);
    if (!order.error.empty()) return options.scene->string() + ": " + order.error;
    v.path.frames = viewer::cameraPath(v.scene, order.indices, options.between);
    v.path.orbitStyle = options.pathOrbit;
    // Frames taken through the images size the window like an image even without a chosen camera;
    // orbit-style frames do not.
    const bool framesThrough = options.frames && !options.pathOrbit;
    if (options.frames) {
        // Has to come before front() below, which is undefined on an empty list.
        if (v.path.frames.empty())
            return options.scene->string() + ": no images to make a path of for --frames";
        v.path.folder = *options.frames;
        // Replaces a selection made by the camera option, so windowSize measures the first image
        // of the path.
        v.selected = static_cast<int>(order.indices.front());
    }
    windowSize(v, options.camera.has_value() || framesThrough, width, height);
    // An explicit size wins over the computed one, and must be applied before the aspect ratio
    // below is taken from it.
    if (options.geometry && options.geometry->width) {
        width = *options.geometry->width;
        height = *options.geometry->height;
    }
    // The cast avoids integer division, which would turn 1000 by 700 into an aspect of 1 instead
    // of about 1.43.
    const viewer::OrbitStart start = viewer::orbitStart(v.scene, viewer::startBox(v.box, v.frusta),
                                                        static_cast<double>(width) / height);
    viewTarget = start.target;
    viewDistance = start.distance;
    viewFrame = start.frame;
    return std::nullopt;
}

// As prepareScene, with what it throws (a file too large for memory) as its fault.
std::optional<std::string> sceneFault(const viewer::Options& options, int& width, int& height) {
    const std::string file = options.scene->string();
    try {
        return prepareScene(options, width, height);
    } catch (const std::bad_alloc&) {
        // The two specific handlers must precede the general one, since both types derive from
        // std::exception and would otherwise be caught there.
        return file + ": not enough memory to load it";
    } catch (const std::length_error&) {
        return file + ": too large to load";
    } catch (const std::exception& e) {
        return file + ": " + e.what();
    }
}

int runScene(const viewer::Options& options, int argc, char** argv) {
    int width = 0, height = 0;
    if (const auto fault = sceneFault(options, width, height)) return fail(*fault);
    // glutInit rewrites the list and count it is given, so it gets a copy of the const options.
    // The list ends in a null pointer as argv does, and the count leaves that out.
    std::vector<char*> glutArguments = options.glutArguments;
    glutArguments.push_back(nullptr);
    int glutCount = static_cast<int>(glutArguments.size()) - 1;
    glutInit(&glutCount, glutArguments.data());
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    glutCreateWindow(windowTitle(argc, argv));
    glutDisplayFunc(viewer::sceneDisplay);
    glutReshapeFunc(viewer::sceneReshape);
    glutKeyboardFunc(viewer::sceneKeyboard);
    glutMouseFunc(viewer::sceneMouse);
    glutMotionFunc(viewer::sceneMotion);
    glutMainLoop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const viewer::Options options = viewer::parseOptions(argc, argv);
    if (!options.valid()) return fail(options.error);
    // Past this test the scene path is set, which runScene and the functions it calls rely on when
    // they dereference it.
    if (!options.scene) return runSpheres(options, argc, argv);
    return runScene(options, argc, argv);
}
