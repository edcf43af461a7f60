#include "EigenAvx2Projection.h"

#include <vector>

// Built with other instruction sets than the rest of the benchmark: Eigen's
// namespace gets a name of its own here, so that the linker, keeping one of
// two copies of an out-of-line Eigen function, cannot let the AVX2 copy stand
// in for the baseline one or the other way round.
#define Eigen EigenBuiltForAvx2
#include <Eigen/Core>

namespace orbitview::bench {

namespace {

template <class Out>
void project(const Eigen::Matrix4d& m, const Eigen::Vector3d* points, Out* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector3d& p = points[i];
        const Eigen::Vector4d c = m * Eigen::Vector4d(p.x(), p.y(), p.z(), 1.0);
        if constexpr (Out::RowsAtCompileTime == 4) {
            out[i] = Eigen::Vector4d(c.x() / c.w(), c.y() / c.w(), c.w(), c.z() / c.w());
        } else {
            out[i] = Eigen::Vector2d(c.x() / c.w(), c.y() / c.w());
        }
    }
}

}  // namespace

struct EigenAvx2Projection::State {
    Eigen::Matrix4d m;
    std::vector<Eigen::Vector3d> points;
    std::vector<Eigen::Vector2d> xy;
    std::vector<Eigen::Vector4d> all;
};

EigenAvx2Projection::EigenAvx2Projection(const Camera& camera, const Vec3* points,
                                         std::size_t count, bool allFields)
    : state_(std::make_unique<State>()) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) state_->m(row, col) = camera.worldToImage.at(row, col);
    }
    state_->points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        state_->points.emplace_back(points[i].x, points[i].y, points[i].z);
    }
    if (allFields) {
        state_->all.resize(count);
    } else {
        state_->xy.resize(count);
    }
}

EigenAvx2Projection::~EigenAvx2Projection() = default;

[[gnu::noinline]] void EigenAvx2Projection::run() {
    if (!state_->all.empty()) {
        project(state_->m, state_->points.data(), state_->all.data(), state_->points.size());
    } else {
        project(state_->m, state_->points.data(), state_->xy.data(), state_->points.size());
    }
}

double EigenAvx2Projection::x(std::size_t i) const {
    return state_->all.empty() ? state_->xy[i].x() : state_->all[i].x();
}

double EigenAvx2Projection::y(std::size_t i) const {
    return state_->all.empty() ? state_->xy[i].y() : state_->all[i].y();
}

}  // namespace orbitview::bench
