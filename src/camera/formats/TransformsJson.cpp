/*
 * Turns the JSON text of a transforms file into a TransformsFile and back. On the way in, the text
 * is parsed without syntax exceptions and each frame is then filled in place, with a key missing
 * from the frame looked up at the top level. One Keys object is passed down through the readers: a
 * helper that finds a fault stores it there and returns false, and its callers stop and hand the
 * stored error out. On the way out, the values are checked before any JSON is built, then the
 * intrinsics go to the top level or into the frames. Both directions use the same coefficient
 * tables, so a model is read and written with the same keys.
 */
#include <orbitview/camera/formats/TransformsJson.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <span>

#include "detail/Files.h"

namespace orbitview {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Finds where the text stops being JSON, and why, without exceptions.
class SyntaxError : public nlohmann::json_sax<Json> {
  public:
    // Counts the characters read when the parser stopped, and stays 0 when it reports no error.
    std::size_t position = 0;
    std::string message;

    // These callbacks accept every value and keep nothing: returning false from one would stop the
    // parse before it reached the syntax error being looked for.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t at, const std::string&,
                     const nlohmann::detail::exception& error) override {
        position = at;
        message = error.what();
        return false;
    }
};

// Parses the text a second time, because the parse with exceptions off yields only a discarded
// value, without a place or a reason.
FormatError syntaxError(std::string_view text, std::string_view file) {
    SyntaxError sax;
    Json::sax_parse(text.begin(), text.end(), &sax);
    // An error at the end of the input can be reported past the last character, so the position is
    // cut to the text's length before it is used as an iterator offset.
    const std::size_t at = std::min(sax.position, text.size());
    const auto line =
        1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + at, '\n'));
    return detail::errorAtLine(file, line, "invalid JSON: " + sax.message);
}

// Reads keys of JSON objects, remembering the first fault with the JSON path it concerns.
class Keys {
  public:
    // Only a view of the file name is kept, so the name must outlive this object.
    explicit Keys(std::string_view file) : file_(file) {}

    // Returns false in every case, so that a caller can record a fault and give up in one
    // statement. A later call would overwrite the error; the first one survives because callers
    // stop at the first false.
    bool fail(const std::string& path, const std::string& message) {
        error_ = detail::errorInFile(file_, path + ": " + message);
        return false;
    }

    // Integers pass as well as floats, so 500 reads as 500.0. On failure out may already hold the
    // non-finite value, so callers must not use it after a false.
    bool real(const Json& value, const std::string& path, double& out) {
        if (!value.is_number()) return fail(path, "not a number");
        out = value.get<double>();
        if (!std::isfinite(out)) return fail(path, "not finite");
        return true;
    }

    // The library stores an integer literal without a minus sign as unsigned, so 1920 is taken
    // here directly, while -5 is neither unsigned nor a float and falls through to the fault.
    bool size(const Json& value, const std::string& path, std::uint64_t& out) {
        if (value.is_number_unsigned()) {
            out = value.get<std::uint64_t>();
            return true;
        }
        if (value.is_number_float()) {
            const double d = value.get<double>();
            // Some writers give sizes as floats: 1920.0 is accepted, 1920.5 is not. The upper
            // bound keeps the cast defined, and also refuses an integer literal too large for 64
            // bits, which the library hands over as a float.
            if (d >= 0.0 && d < 0x1p63 && d == std::floor(d)) {
                out = static_cast<std::uint64_t>(d);
                return true;
            }
        }
        return fail(path, "not a non-negative whole number");
    }

    // A file name: a string without NUL, which would end the name a path makes of it early.
    bool name(const Json& value, const std::string& path, std::string& out) {
        if (!value.is_string()) return fail(path, "not a string");
        out = value.get<std::string>();
        if (out.find('\0') != std::string::npos) return fail(path, "holds a NUL character");
        return true;
    }

    // From the frame if it has the key, else from the top level, else (if required) a fault.
    template <typename T, typename Read>
    bool inherited(const Json& frame, const Json& top, const char* key, const std::string& path,
                   bool required, T& out, Read read) {
        // The key must be known to exist before the lookup, since operator[] on a const object is
        // undefined for a missing key. A frame's key that is present but faulty is an error and
        // does not fall back to the top level. The path tells the two sources apart: "frames[2].w"
        // against plain "w".
        if (frame.contains(key)) return read(frame[key], path + "." + key, out);
        if (top.contains(key)) return read(top[key], key, out);
        if (required)
            return fail(path,
                        std::string("missing key ") + key + " (in the frame or at the top level)");
        // An absent optional key leaves out untouched, so the caller's initial value serves as the
        // default.
        return true;
    }

    // Meaningful only after one of the readers has returned false.
    FormatError error() const { return error_; }

  private:
    std::string_view file_;
    FormatError error_;
};

// The camera model of a camera_model value; nothing for one without a lens here.
std::optional<TransformsCameraModel> cameraModelOf(const Json& value) {
    using M = TransformsCameraModel;
    if (!value.is_string()) return std::nullopt;
    const std::string name = value.get<std::string>();
    for (const char* perspective :
         {"OPENCV", "SIMPLE_PINHOLE", "PINHOLE", "SIMPLE_RADIAL", "RADIAL"}) {
        // The simpler perspective names are not remembered, so a file read with PINHOLE is written
        // back with OPENCV.
        if (name == perspective) return M::opencv;
    }
    if (name == "OPENCV_FISHEYE") return M::opencvFisheye;
    if (name == "EQUIRECTANGULAR") return M::equirectangular;
    if (name == "FISHEYE624") return M::fisheye624;
    return std::nullopt;
}

const char* cameraModelName(TransformsCameraModel model) {
    switch (model) {
        case TransformsCameraModel::opencvFisheye:
            return "OPENCV_FISHEYE";
        case TransformsCameraModel::equirectangular:
            return "EQUIRECTANGULAR";
        case TransformsCameraModel::fisheye624:
            return "FISHEYE624";
        default:
            return "OPENCV";
    }
}

// The coefficient keys of a camera model with their fields, in the order they are written.
struct CoefficientKey {
    const char* key;
    // A pointer to member lets one table serve both ways: readIntrinsics stores through it and
    // putIntrinsics loads through it.
    double TransformsIntrinsics::*field;
};

using K = TransformsIntrinsics;
constexpr CoefficientKey opencvKeys[] = {{"k1", &K::k1}, {"k2", &K::k2}, {"k3", &K::k3},
                                         {"k4", &K::k4}, {"p1", &K::p1}, {"p2", &K::p2}};
constexpr CoefficientKey fisheyeKeys[] = {
    {"k1", &K::k1}, {"k2", &K::k2}, {"k3", &K::k3}, {"k4", &K::k4}};
constexpr CoefficientKey fisheye624Keys[] = {
    {"k0", &K::k0}, {"k1", &K::k1}, {"k2", &K::k2}, {"k3", &K::k3}, {"k4", &K::k4}, {"k5", &K::k5},
    {"p0", &K::p0}, {"p1", &K::p1}, {"s0", &K::s0}, {"s1", &K::s1}, {"s2", &K::s2}, {"s3", &K::s3}};

// The spans point at constants with static storage, so they stay valid after the return. An
// equirectangular camera gets an empty span, which makes the loops over it do nothing.
std::span<const CoefficientKey> coefficientKeys(TransformsCameraModel model) {
    switch (model) {
        case TransformsCameraModel::opencv:
            return opencvKeys;
        case TransformsCameraModel::opencvFisheye:
            return fisheyeKeys;
        case TransformsCameraModel::fisheye624:
            return fisheye624Keys;
        default:
            return {};
    }
}

// Keys a model does not use, which must then be absent or zero.
std::vector<const char*> unusedKeys(TransformsCameraModel model) {
    // transformsJson looks these names up by hand and takes any name other than "p1" to mean p2,
    // so a further key here needs a change there too.
    switch (model) {
        case TransformsCameraModel::opencvFisheye:
            return {"p1", "p2"};
        case TransformsCameraModel::fisheye624:
            return {"p2"};
        default:
            return {};
    }
}

// The pinhole of an equirectangular panorama of w by h pixels, corner-origin as the file's.
void setPanoramaPinhole(TransformsIntrinsics& k) {
    constexpr double pi = std::numbers::pi;
    const double w = static_cast<double>(k.w), h = static_cast<double>(k.h);
    // The full width covers 2 pi radians and the full height pi, so the focal lengths are pixels
    // per radian. For 2000 by 1000 pixels both come to about 318.3, with the centre at (1000,
    // 500).
    k.flX = w / (2.0 * pi), k.flY = h / pi, k.cx = w / 2.0, k.cy = h / 2.0;
}

bool readIntrinsics(Keys& keys, const Json& frame, const Json& top, const std::string& path,
                    TransformsCameraModel model, TransformsIntrinsics& k) {
    const auto real = [&](const Json& v, const std::string& p, double& out) {
        return keys.real(v, p, out);
    };
    const auto size = [&](const Json& v, const std::string& p, std::uint64_t& out) {
        return keys.size(v, p, out);
    };
    // The size comes first because every model needs it and the panorama's pinhole is computed
    // from it.
    if (!keys.inherited(frame, top, "w", path, true, k.w, size) ||
        !keys.inherited(frame, top, "h", path, true, k.h, size)) {
        return false;
    }
    // Returns before the remaining keys are looked at, so fl_x, cx or coefficients given for a
    // panorama are ignored, whatever they hold.
    if (model == TransformsCameraModel::equirectangular) {
        setPanoramaPinhole(k);
        return true;
    }
    if (!keys.inherited(frame, top, "fl_x", path, true, k.flX, real) ||
        !keys.inherited(frame, top, "fl_y", path, true, k.flY, real) ||
        !keys.inherited(frame, top, "cx", path, true, k.cx, real) ||
        !keys.inherited(frame, top, "cy", path, true, k.cy, real)) {
        return false;
    }
    // A coefficient found in neither place keeps the value already in k, which is zero for a
    // freshly made frame.
    for (const CoefficientKey& c : coefficientKeys(model)) {
        if (!keys.inherited(frame, top, c.key, path, false, k.*c.field, real)) return false;
    }
    for (const char* key : unusedKeys(model)) {
        double value = 0.0;
        if (!keys.inherited(frame, top, key, path, false, value, real)) return false;
        // The value may come from the top level: a top-level p1 of 0.01 makes an OPENCV_FISHEYE
        // frame fail, unless the frame has its own p1 of 0.
        if (value != 0.0) {
            return keys.fail(path, std::string(key) + " is not a coefficient of " +
                                       cameraModelName(model) + ", which would drop it");
        }
    }
    return true;
}

// Fills out row by row, so it must have room for 4 * rows numbers; row 1, column 3 lands in
// out[7]. A fault part way leaves the earlier numbers written.
bool readMatrix(Keys& keys, const Json& value, const std::string& path, std::size_t rows,
                double* out) {
    if (!value.is_array() || value.size() != rows) {
        return keys.fail(path, "not a list of " + std::to_string(rows) + " rows");
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const Json& row = value[r];
        const std::string rowPath = path + "[" + std::to_string(r) + "]";
        if (!row.is_array() || row.size() != 4) return keys.fail(rowPath, "not a row of 4 numbers");
        for (std::size_t c = 0; c < 4; ++c) {
            if (!keys.real(row[c], rowPath + "[" + std::to_string(c) + "]", out[4 * r + c])) {
                return false;
            }
        }
    }
    return true;
}

bool readFrame(Keys& keys, const Json& frame, const Json& top, const std::string& path,
               TransformsFrame& out) {
    if (!frame.is_object()) return keys.fail(path, "not an object");
    if (!frame.contains("file_path")) return keys.fail(path, "missing key file_path");
    if (!keys.name(frame["file_path"], path + ".file_path", out.filePath)) return false;
    if (!frame.contains("transform_matrix")) return keys.fail(path, "missing key transform_matrix");
    const std::string matrixPath = path + ".transform_matrix";
    if (!readMatrix(keys, frame["transform_matrix"], matrixPath, 4, out.transformMatrix.data())) {
        return false;
    }
    // Elements 12 to 15 are the fourth row. The comparison is exact, so a last element of 0.9999
    // is refused.
    const double* last = out.transformMatrix.data() + 12;
    if (last[0] != 0.0 || last[1] != 0.0 || last[2] != 0.0 || last[3] != 1.0) {
        return keys.fail(matrixPath, "the last row is not 0 0 0 1");
    }
    if (frame.contains("colmap_im_id")) {
        const Json& id = frame["colmap_im_id"];
        // Stricter than w and h: a float such as 5.0 is refused even though it is whole. The bound
        // is the largest value the 32-bit field holds, so the narrowing below loses nothing.
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xffffffffu) {
            return keys.fail(path + ".colmap_im_id", "not an image id");
        }
        out.colmapImageId = id.get<std::uint32_t>();
    }
    // An unsupported model in the frame is a fault even when the top level names a supported one,
    // because only the chosen value is examined.
    const Json* model = frame.contains("camera_model") ? &frame["camera_model"]
                        : top.contains("camera_model") ? &top["camera_model"]
                                                       : nullptr;
    if (model) {
        const auto known = cameraModelOf(*model);
        if (!known) {
            return keys.fail(
                frame.contains("camera_model") ? path + ".camera_model" : "camera_model",
                model->dump() +
                    " is not supported (OPENCV and the perspective models, "
                    "OPENCV_FISHEYE, EQUIRECTANGULAR, FISHEYE624)");
        }
        out.cameraModel = *known;
    }
    // The model has to be settled by now, since it decides which intrinsics keys are read and
    // which must be zero.
    return readIntrinsics(keys, frame, top, path, out.cameraModel, out.intrinsics);
}

// The keys of the intrinsics, the coefficient keys only those that the model uses.
void putIntrinsics(OrderedJson& out, const TransformsIntrinsics& k, TransformsCameraModel model) {
    out["w"] = k.w;
    out["h"] = k.h;
    out["fl_x"] = k.flX;
    out["fl_y"] = k.flY;
    out["cx"] = k.cx;
    out["cy"] = k.cy;
    for (const CoefficientKey& c : coefficientKeys(model)) {
        // Leaving out a zero k3 or k4 loses nothing, as an absent coefficient reads back as zero.
        // The other coefficients of a model are written even when zero.
        const bool optional =
            model == TransformsCameraModel::opencv && (c.field == &K::k3 || c.field == &K::k4);
        if (!optional || k.*c.field != 0.0) out[c.key] = k.*c.field;
    }
}

OrderedJson rows(const double* m, std::size_t count) {
    OrderedJson out = OrderedJson::array();
    for (std::size_t r = 0; r < count; ++r)
        out.push_back({m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]});
    return out;
}

// JSON has no notation for NaN or infinity, and the library would write null for them, which the
// reader rejects as not a number.
bool allFinite(const TransformsFile& transforms) {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (transforms.appliedTransform && !std::all_of(transforms.appliedTransform->begin(),
                                                    transforms.appliedTransform->end(), finite)) {
        return false;
    }
    for (const TransformsFrame& frame : transforms.frames) {
        const TransformsIntrinsics& k = frame.intrinsics;
        // Lists every double of TransformsIntrinsics by hand, so a new field must be added here to
        // be checked.
        const double numbers[] = {k.flX, k.flY, k.cx, k.cy, k.k1, k.k2, k.k3, k.k4, k.p1,
                                  k.p2,  k.k0,  k.k5, k.p0, k.s0, k.s1, k.s2, k.s3};
        if (!std::all_of(std::begin(numbers), std::end(numbers), finite) ||
            !std::all_of(frame.transformMatrix.begin(), frame.transformMatrix.end(), finite)) {
            return false;
        }
    }
    return true;
}

// The parsed values, or a discarded value when the text is no JSON or they do not fit in memory.
Json parsed(std::string_view text, bool& outOfMemory) {
    // Turning the library's exceptions off covers syntax errors only; a failed allocation still
    // throws. The flag separates the two kinds of discarded result.
    try {
        return Json::parse(text.begin(), text.end(), nullptr, false);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        return Json(Json::value_t::discarded);
    }
}

}  // namespace

Result<TransformsFile> parseTransformsJson(std::string_view text, std::string_view file) {
    if (text.empty()) return detail::errorInFile(file, "the file is empty");
    bool outOfMemory = false;
    const Json top = parsed(text, outOfMemory);
    // Must be tested before is_discarded: the text may be valid JSON in this case, and syntaxError
    // would then find no fault to describe.
    if (outOfMemory) return detail::errorInFile(file, "its values do not fit in memory");
    if (top.is_discarded()) return syntaxError(text, file);
    Keys keys(file);
    if (!top.is_object()) return detail::errorInFile(file, "the top level is not an object");
    TransformsFile out;
    if (top.contains("applied_transform")) {
        std::array<double, 12> applied;
        if (!readMatrix(keys, top["applied_transform"], "applied_transform", 3, applied.data())) {
            return keys.error();
        }
        out.appliedTransform = applied;
    }
    if (top.contains("ply_file_path")) {
        std::string name;
        if (!keys.name(top["ply_file_path"], "ply_file_path", name)) return keys.error();
        out.plyFilePath = std::move(name);
    }
    if (!top.contains("frames")) return detail::errorInFile(file, "missing key frames");
    const Json& frames = top["frames"];
    if (!frames.is_array() || frames.empty()) {
        return detail::errorInFile(file, "frames: not a non-empty list");
    }
    // Sized once from the list already parsed, so that each frame is filled in place under the
    // same index that its path shows in messages.
    out.frames.resize(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string path = "frames[" + std::to_string(i) + "]";
        if (!readFrame(keys, frames[i], top, path, out.frames[i])) return keys.error();
    }
    return out;
}

Result<TransformsFile> readTransformsJson(const std::filesystem::path& path) {
    return detail::withinMemory(path, [&]() -> Result<TransformsFile> {
        auto text = detail::readWholeFile(path);
        if (!text) return text.error();
        return parseTransformsJson(text.value(), path.string());
    });
}

// Faults are reported with an empty file name, since no path is known here; writeTransformsJson
// fills it in.
Result<std::string> transformsJson(const TransformsFile& transforms) {
    if (transforms.frames.empty()) return detail::errorInFile("", "there are no frames");
    if (!allFinite(transforms)) return detail::errorInFile("", "a number is not finite");
    const auto& frames = transforms.frames;
    // Refuses what the reader would refuse for these models, instead of silently dropping a
    // non-zero coefficient that putIntrinsics does not write.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TransformsIntrinsics& k = frames[i].intrinsics;
        for (const char* key : unusedKeys(frames[i].cameraModel)) {
            const double value = std::string_view(key) == "p1" ? k.p1 : k.p2;
            if (value != 0.0) {
                return detail::errorInFile("", "frames[" + std::to_string(i) + "]: " + key +
                                                   " is not a coefficient of " +
                                                   cameraModelName(frames[i].cameraModel));
            }
        }
    }
    const auto sameModel = [&](const TransformsFrame& f) {
        return f.cameraModel == frames.front().cameraModel;
    };
    const bool oneModel = std::all_of(frames.begin(), frames.end(), sameModel);
    // Equal numbers are not enough: the model picks the coefficient keys, so frames of different
    // models cannot share one set. The comparison is exact and covers all the fields, including
    // those the model does not write.
    const bool shared = oneModel && std::all_of(frames.begin(), frames.end(), [&](const auto& f) {
                            return f.intrinsics == frames.front().intrinsics;
                        });
    // The ordered JSON type keeps insertion order, so the order of the statements below is the
    // order of the keys in the file.
    OrderedJson top = OrderedJson::object();
    if (oneModel) top["camera_model"] = cameraModelName(frames.front().cameraModel);
    if (shared) putIntrinsics(top, frames.front().intrinsics, frames.front().cameraModel);
    if (transforms.appliedTransform)
        top["applied_transform"] = rows(transforms.appliedTransform->data(), 3);
    if (transforms.plyFilePath) top["ply_file_path"] = *transforms.plyFilePath;
    OrderedJson list = OrderedJson::array();
    for (const TransformsFrame& frame : frames) {
        OrderedJson out = OrderedJson::object();
        // Bytes that are not valid UTF-8 do not make the dump throw: its replace handler writes
        // the replacement character for them.
        out["file_path"] = frame.filePath;
        out["transform_matrix"] = rows(frame.transformMatrix.data(), 4);
        if (frame.colmapImageId) out["colmap_im_id"] = *frame.colmapImageId;
        // Two OPENCV frames with fl_x 500 and 510 come here: each gets its own intrinsics and
        // camera_model, although the model is at the top level as well.
        if (!shared) {
            putIntrinsics(out, frame.intrinsics, frame.cameraModel);
            out["camera_model"] = cameraModelName(frame.cameraModel);
        }
        list.push_back(std::move(out));
    }
    top["frames"] = std::move(list);
    // Every double is written with enough digits to be read back the same.
    std::string text = top.dump(2, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    return text;
}

Status writeTransformsJson(const std::filesystem::path& path, const TransformsFile& transforms) {
    auto text = transformsJson(transforms);
    // Returning here means that a cloud of frames which cannot be converted leaves any file
    // already at the path untouched.
    if (!text) {
        FormatError error = text.error();
        error.file = path.string();
        return error;
    }
    return detail::writeWholeFile(path, text.value());
}

}  // namespace orbitview
