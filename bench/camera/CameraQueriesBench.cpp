// Setting a camera up and asking it for its OpenGL matrix and its border
// planes, against what a GLM user does for the same: lookAt and perspective,
// their product, and the usual extraction of the frustum's side planes from
// that product (Gribb and Hartmann).
#include <benchmark/benchmark.h>
#include <orbitview/camera/Camera.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "BenchCamera.h"

namespace orbitview::bench {

namespace {

constexpr double zNear = 0.1;
constexpr double zFar = 100.0;

void setupOrbitview(benchmark::State& state) {
    Vec3 eye(0.3, 0.2, 8), target(0, 0, 0), up(0, 1, 0);
    double fov = 60.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(eye);
        benchmark::DoNotOptimize(fov);
        Camera camera(eye, target, up);
        camera.setFieldOfView(1000, 700, fov);
        benchmark::DoNotOptimize(camera);
    }
}

void setupGlm(benchmark::State& state) {
    glm::dvec3 eye(0.3, 0.2, 8), target(0, 0, 0), up(0, 1, 0);
    double fov = 60.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(eye);
        benchmark::DoNotOptimize(fov);
        glm::dmat4 view = glm::lookAt(eye, target, up);
        glm::dmat4 projection = glm::perspective(glm::radians(fov), 1000.0 / 700.0, zNear, zFar);
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(projection);
    }
}

void glProjectionOrbitview(benchmark::State& state) {
    Camera camera = benchCamera();
    double out[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera);
        camera.toGLProjection(out, zNear, zFar);
        benchmark::DoNotOptimize(out);
    }
}

glm::dmat4 glmView() {
    return glm::lookAt(glm::dvec3(0.3, 0.2, 8), glm::dvec3(0, 0, 0), glm::dvec3(0, 1, 0));
}
glm::dmat4 glmProjection() {
    return glm::perspective(glm::radians(60.0), 1000.0 / 700.0, zNear, zFar);
}

void glProjectionGlm(benchmark::State& state) {
    glm::dmat4 view = glmView();
    glm::dmat4 projection = glmProjection();
    for (auto _ : state) {
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(projection);
        glm::dmat4 clip = projection * view;
        benchmark::DoNotOptimize(clip);
    }
}

void borderPlanesOrbitview(benchmark::State& state) {
    Camera camera = benchCamera();
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera);
        for (int side = 0; side < 4; ++side) {
            Plane plane = camera.borderPlane(side);
            benchmark::DoNotOptimize(plane);
        }
    }
}

// Left, right, bottom and top: the fourth row of the clip matrix plus or minus
// the first or second, not normalised, as borderPlane gives them.
void borderPlanesGlm(benchmark::State& state) {
    glm::dmat4 clip = glmProjection() * glmView();
    for (auto _ : state) {
        benchmark::DoNotOptimize(clip);
        const glm::dmat4 rows = glm::transpose(clip);
        glm::dvec4 planes[4] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                                rows[3] - rows[1]};
        benchmark::DoNotOptimize(planes);
    }
}

}  // namespace

void registerCameraQueryBenchmarks() {
    benchmark::RegisterBenchmark("Setup/orbitview", setupOrbitview);
    benchmark::RegisterBenchmark("Setup/glm", setupGlm);
    benchmark::RegisterBenchmark("GLProjection/orbitview", glProjectionOrbitview);
    benchmark::RegisterBenchmark("GLProjection/glm", glProjectionGlm);
    benchmark::RegisterBenchmark("BorderPlanes/orbitview", borderPlanesOrbitview);
    benchmark::RegisterBenchmark("BorderPlanes/glm", borderPlanesGlm);
}

void registerProjectionBenchmarks();
void registerRasterBenchmarks();

void registerBenchmarks() {
    registerProjectionBenchmarks();
    registerCameraQueryBenchmarks();
    registerRasterBenchmarks();
}

}  // namespace orbitview::bench
