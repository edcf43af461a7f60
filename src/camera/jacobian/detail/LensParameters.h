#pragma once

#include <orbitview/camera/lens/Lenses.h>

#include <array>
#include <span>
#include <string_view>

// A lens's parameters as one array of doubles, their names, and the lens made from them: what
// every lens of the list declares itself, and OpenCV's coefficient vectors for the distortion
// and the fisheye.
namespace orbitview::detail {

template <class Lens>
struct LensParameters {
    static constexpr auto names = Lens::parameterNames;
    static constexpr int count = static_cast<int>(names.size());
    static std::array<double, names.size()> of(const Lens& lens) { return lens.parameters(); }
    static Lens make(const std::array<double, names.size()>& p) { return Lens(p); }
};

template <>
struct LensParameters<Distortion> {
    static constexpr std::array<std::string_view, 14> names{
        "k1", "k2", "p1", "p2", "k3", "k4", "k5", "k6", "s1", "s2", "s3", "s4", "tauX", "tauY"};
    static constexpr int count = 14;
    static std::array<double, 14> of(const Distortion& lens) { return lens.toOpenCV(); }
    static Distortion make(const std::array<double, 14>& p) {
        return Distortion::fromOpenCV(std::span<const double>(p));
    }
};

template <>
struct LensParameters<Fisheye> {
    static constexpr std::array<std::string_view, 4> names{"k1", "k2", "k3", "k4"};
    static constexpr int count = 4;
    static std::array<double, 4> of(const Fisheye& lens) { return lens.toOpenCV(); }
    static Fisheye make(const std::array<double, 4>& p) {
        return Fisheye::fromOpenCV(std::span<const double>(p));
    }
};

}  // namespace orbitview::detail
