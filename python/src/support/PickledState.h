#pragma once

#include <orbitview/geometry/Vec3.h>
#include <pybind11/pybind11.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbitview::python {

namespace py = pybind11;

// A value's pickled state is (version, bytes): the version of the layout, then
// the bits of every field in little-endian order, so that every protocol, the
// text one included, carries NaN payloads and signed zeros unchanged.
constexpr int pickleVersion = 1;

// The bytes of a state, written field by field.
class StateWriter {
  public:
    void put(double value) { putBits(std::bit_cast<std::uint64_t>(value), 8); }
    void put(const Vec3& v) {
        put(v.x);
        put(v.y);
        put(v.z);
    }
    void put(std::int32_t value) { putBits(static_cast<std::uint32_t>(value), 4); }
    void put(bool value) { putBits(value ? 1 : 0, 1); }
    template <class... Fields>
    py::tuple state(const Fields&... fields) {
        (put(fields), ...);
        return py::make_tuple(pickleVersion, py::bytes(bytes_));
    }

  private:
    void putBits(std::uint64_t bits, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>(bits >> (8 * i)));
    }
    std::string bytes_;
};

// The bytes of a state, read back in the order they were written.
class StateReader {
  public:
    // Checks the state's form, version and length: `size` bytes for a `type`;
    // TypeError for another form, ValueError for another version or length.
    StateReader(const py::object& state, const char* type, std::size_t size);
    double number() { return std::bit_cast<double>(bits(8)); }
    Vec3 vec3() {
        const double x = number();
        const double y = number();
        return Vec3(x, y, number());
    }
    std::int32_t count() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits(4))); }
    bool flag() { return bits(1) != 0; }

  private:
    std::uint64_t bits(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(bytes_[position_ + i])} << (8 * i);
        }
        position_ += static_cast<std::size_t>(count);
        return value;
    }
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace orbitview::python
