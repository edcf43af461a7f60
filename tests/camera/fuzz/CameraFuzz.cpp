// Runs arbitrary sequences of camera constructors, adjustments and queries on arbitrary
// doubles and ints, and traps when an operation leaves the camera inconsistent, when a query
// changes it, or when the sanitizers see undefined behaviour.
#include <orbitview/camera/Camera.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

using orbitview::Camera;
using orbitview::Plane;
using orbitview::Vec3;

// Reads values from the fuzzer's bytes: a selector byte below 0x80 picks one of the values
// that break arithmetic most often, any other selector takes the next raw bytes.
class Input {
  public:
    // Keeps only a pointer into the fuzzer's buffer, so that buffer must outlive this object.
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    // Once the bytes run out this returns 0 and reads nothing, so a short input still decodes to a
    // complete sequence: every later real() and integer() gets selector 0 and yields zero.
    std::uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

    // Selectors wrap round the table of 28 entries: 30 gives 30 % 28 = 2, which is 1.0. A special
    // costs one byte, a raw value nine.
    double real() {
        static constexpr double specials[] = {0.0,
                                              -0.0,
                                              1.0,
                                              -1.0,
                                              0.5,
                                              2.0,
                                              5.0,
                                              -5.0,
                                              90.0,
                                              180.0,
                                              360.0,
                                              640.0,
                                              480.0,
                                              1e-300,
                                              1e300,
                                              std::numeric_limits<double>::denorm_min(),
                                              -std::numeric_limits<double>::denorm_min(),
                                              std::numeric_limits<double>::min(),
                                              std::numeric_limits<double>::max(),
                                              -std::numeric_limits<double>::max(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::quiet_NaN(),
                                              -std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::signaling_NaN(),
                                              2147483648.0,
                                              0x1p-1074,
                                              0x1p1023};
        const std::uint8_t selector = byte();
        if (selector < 0x80) return specials[selector % std::size(specials)];
        // Any bit pattern is accepted, so subnormals, infinities and NaNs with arbitrary payloads
        // can arrive this way too.
        return std::bit_cast<double>(raw<std::uint64_t>());
    }

    // Same scheme as real() with 13 entries: selector 20 gives 20 % 13 = 7, which is 640. The
    // values next to the int32 limits are there to provoke overflow in size and offset arithmetic.
    std::int32_t integer() {
        static constexpr std::int32_t specials[] = {0,
                                                    1,
                                                    -1,
                                                    2,
                                                    -2,
                                                    40,
                                                    480,
                                                    640,
                                                    100000,
                                                    std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::min() + 1,
                                                    std::numeric_limits<std::int32_t>::max(),
                                                    std::numeric_limits<std::int32_t>::max() - 1};
        const std::uint8_t selector = byte();
        if (selector < 0x80) return specials[selector % std::size(specials)];
        return raw<std::int32_t>();
    }

    Vec3 vector() {
        // Named locals fix the order in which bytes are consumed. C++ leaves the evaluation order
        // of function arguments unspecified, so with several reads in one call the same input
        // could decode differently between compilers. The callers below likewise leave at most one
        // read in an argument list.
        const double x = real(), y = real();
        return Vec3(x, y, real());
    }

  private:
    // Fills T in memory order, so the value depends on the host's byte order. If the input ends
    // midway, the remaining bytes are zero.
    template <typename T>
    T raw() {
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // Next unread byte; it advances exactly as size_ shrinks, so the two always describe the rest
    // of the input.
    const std::uint8_t* data_;
    std::size_t size_;
};

// Unlike assert, this stays active when NDEBUG is defined.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// The same bits, or NaN in both: which of two NaN operands a product or sum passes on is the
// compiler's choice of operand order, so NaN signs and payloads carry no meaning.
bool same(double a, double b) {
    // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

bool same(const Vec3& a, const Vec3& b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

// Both pointers must refer to at least 16 doubles, the elements of a 4x4 matrix.
bool same(const double* a, const double* b) {
    for (int i = 0; i < 16; ++i) {
        if (!same(a[i], b[i])) return false;
    }
    return true;
}

// A field added to Camera has to be added here as well, or the checks built on this comparison
// will not notice it changing.
bool same(const Camera& a, const Camera& b) {
    return same(a.eye, b.eye) && same(a.origin, b.origin) && same(a.u, b.u) && same(a.v, b.v) &&
           same(a.w, b.w) && same(a.worldToImage.elements, b.worldToImage.elements) &&
           a.width == b.width && a.height == b.height && a.perspective == b.perspective;
}

// worldToImage must be what recompute makes of the other fields.
void requireConsistent(const Camera& camera) {
    // Works on a copy, so the camera under test keeps its state. Since all compared fields are
    // checked, recompute must also leave the other fields as they were.
    Camera again = camera;
    again.recompute();
    require(same(again, camera));
}

// An empty input takes case 0 with every coordinate zero, so eye and lookAt coincide: the
// constructors must cope with degenerate views.
Camera construct(Input& in) {
    switch (in.byte() % 3) {
        case 0: {
            const Vec3 eye = in.vector(), lookAt = in.vector();
            return Camera(eye, lookAt, in.vector());
        }
        case 1: {
            const Vec3 eye = in.vector(), origin = in.vector(), u = in.vector(), v = in.vector();
            const std::int32_t width = in.integer();
            return Camera(eye, origin, u, v, width, in.integer());
        }
        default: {
            const Vec3 origin = in.vector(), u = in.vector(), v = in.vector(), w = in.vector();
            const std::int32_t width = in.integer();
            return Camera(origin, u, v, w, width, in.integer(), orbitview::parallelProjection);
        }
    }
}

void query(Camera& camera, Input& in, bool glProjection) {
    const Camera before = camera;
    if (glProjection) {
        double zeros[16], ones[16];
        // The two fills make an unwritten element visible: it would stay 0.0 in one array and NaN
        // in the other, and the comparison would fail.
        std::memset(zeros, 0x00, sizeof zeros);
        std::memset(ones, 0xff, sizeof ones);
        const double zNear = in.real(), zFar = in.real();
        camera.toGLProjection(zeros, zNear, zFar);
        camera.toGLProjection(ones, zNear, zFar);
        require(same(zeros, ones));  // all sixteen written, the same each time
    } else {
        // The side is deliberately unrestricted, so borderPlane also gets negative and huge
        // values.
        const std::int32_t side = in.integer();
        const Plane first = camera.borderPlane(side), second = camera.borderPlane(side);
        require(same(first.normal, second.normal) && same(first.d, second.d));
    }
    require(same(camera, before));
}

// Takes op 0 to 5, with 5 falling to the default. The caller checks consistency afterwards.
void adjust(Camera& camera, Input& in, std::uint8_t op) {
    switch (op) {
        case 0: {
            const std::int32_t width = in.integer(), height = in.integer();
            camera.setFieldOfView(width, height, in.real());
            break;
        }
        case 1: {
            const std::int32_t width = in.integer(), height = in.integer();
            camera.setFieldOfViewFlipped(width, height, in.real());
            break;
        }
        case 2: {
            // Two flips must restore v bit for bit, so a flip that rounds would trap.
            const Vec3 v = camera.v;
            camera.flipVertical();
            Camera twice = camera;
            twice.flipVertical();
            require(same(twice.v, v));
            break;
        }
        case 3: {
            const std::int32_t width = in.integer(), height = in.integer(), x0 = in.integer();
            camera.setSubWindow(width, height, x0, in.integer());
            break;
        }
        case 4: {
            camera.makeOrthographic();
            // A second call must change nothing, whatever state the first one started from.
            Camera twice = camera;
            twice.makeOrthographic();
            require(same(twice, camera));
            break;
        }
        default:
            camera.recompute();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Camera camera = construct(in);
    requireConsistent(camera);
    // The cap bounds the time per input. An operation that begins on the last bytes still
    // completes, with zeros for the missing values.
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        // Remainders 0 to 5 adjust, 6 asks for a border plane and 7 for the GL projection; byte 15
        // gives 7.
        const std::uint8_t op = in.byte() % 8;
        if (op >= 6) {
            query(camera, in, op == 7);
        } else {
            adjust(camera, in, op);
            // Needed only after adjustments: query() already requires the camera to be unchanged,
            // so consistency carries over.
            requireConsistent(camera);
        }
    }
    return 0;
}
