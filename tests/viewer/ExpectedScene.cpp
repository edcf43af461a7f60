#include "ExpectedScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbitview::test {

const std::array<Sphere, 2> scene = {Sphere{Vec3(0, 0, 0), 1.0, Vec3(1, 0, 0)},
                                     Sphere{Vec3(1.5, 0, 0), 0.3, Vec3(0, 1, 0)}};

namespace {

constexpr double degrees = std::numbers::pi / 180.0;
// GL's defaults: global ambient light 0.2, light 0 white with no ambient part.
constexpr double globalAmbient = 0.2;
// Farther than any vertex of a facet that covers a point lies from that point
// on the sphere: slices are 9 degrees apart and stacks 3 degrees.
const double facetReach = 12.0 * degrees;

// The distance along the ray to the first point of the sphere, or -1.
double hit(const Ray& ray, const Sphere& sphere) {
    const Vec3 d = ray.direction.normalized();
    const Vec3 toCentre = sphere.centre - ray.origin;
    const double along = toCentre.dot(d);
    const double across = toCentre.squaredLength() - along * along;
    const double r2 = sphere.radius * sphere.radius;
    if (across > r2) return -1;
    const double t = along - std::sqrt(r2 - across);
    return t > 0 ? t : -1;
}

// The fixed-function equation for one vertex normal, each channel clamped to
// 0..1 and scaled to 255. The viewer's light is directional and the viewer at
// infinity, so only the normal varies over a sphere.
std::array<double, 3> shade(const Vec3& normal, const Vec3& colour, const Vec3& light,
                            const Vec3& halfway, double shininess) {
    const double diffuse = std::max(normal.dot(light), 0.0);
    const double specular =
        diffuse > 0 ? std::pow(std::max(normal.dot(halfway), 0.0), shininess) : 0.0;
    const double c[3] = {colour.x, colour.y, colour.z};
    std::array<double, 3> out;
    for (int i = 0; i < 3; ++i)
        out[i] = 255.0 * std::clamp(globalAmbient * c[i] + diffuse * c[i] + specular, 0.0, 1.0);
    return out;
}

// Unit vectors facetReach away from n, all around it.
std::vector<Vec3> around(const Vec3& n) {
    const Vec3 helper = std::fabs(n.x) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 a = n.cross(helper).normalized();
    const Vec3 b = n.cross(a);
    std::vector<Vec3> out;
    for (int k = 0; k < 16; ++k) {
        const double phi = k * std::numbers::pi / 8;
        out.push_back(std::cos(facetReach) * n +
                      std::sin(facetReach) * (std::cos(phi) * a + std::sin(phi) * b));
    }
    return out;
}

}  // namespace

Camera windowCamera(const SceneView& view) {
    const double aspect = static_cast<double>(windowWidth) / windowHeight;
    const double across = 2.0 * std::atan(std::tan(35.0 * degrees) * aspect) / degrees;
    Camera camera(view.eye, Vec3(0, 0, 0), view.up);
    camera.setFieldOfViewFlipped(windowWidth, windowHeight, across);
    return camera;
}

ExpectedImage expectedImage(const SceneView& view, double shininess) {
    ExpectedImage image{windowCamera(view), {}};
    image.pixels.resize(static_cast<std::size_t>(windowWidth) * windowHeight);
    const Vec3 light = Vec3(0.1, 1, -0.3).normalized();
    // The viewer at infinity looks along the eye's back axis.
    const Vec3 halfway = (light + (view.eye - Vec3(0, 0, 0)).normalized()).normalized();

    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const Ray ray = image.camera.unproject(x + 0.5, y + 0.5);
            ExpectedPixel& p = image.pixels[y * windowWidth + x];
            double nearest = -1;
            for (int s = 0; s < 2; ++s) {
                const double t = hit(ray, scene[s]);
                if (t > 0 && (nearest < 0 || t < nearest)) {
                    nearest = t;
                    p.sphere = s;
                }
            }
            if (p.sphere < 0) {
                p.pinned = {true, true, true};
                continue;
            }
            const Sphere& sphere = scene[p.sphere];
            const Vec3 point = ray.origin + nearest * ray.direction.normalized();
            const Vec3 normal = (point - sphere.centre).normalized();
            p.level = shade(normal, sphere.colour, light, halfway, shininess);
            p.pinned = {true, true, true};
            for (const Vec3& n : around(normal)) {
                const std::array<double, 3> nearby =
                    shade(n, sphere.colour, light, halfway, shininess);
                for (int c = 0; c < 3; ++c)
                    if (std::fabs(nearby[c] - p.level[c]) > 0.5) p.pinned[c] = false;
            }
        }
    }

    constexpr int reach = 2;
    for (int y = 0; y < windowHeight; ++y)
        for (int x = 0; x < windowWidth; ++x)
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = std::clamp(x + dx, 0, windowWidth - 1);
                    const int ny = std::clamp(y + dy, 0, windowHeight - 1);
                    if (image.pixels[ny * windowWidth + nx].sphere != image.at(x, y).sphere)
                        image.pixels[y * windowWidth + x].nearEdge = true;
                }
    return image;
}

}  // namespace orbitview::test
