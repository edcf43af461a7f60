#include <orbitview/camera/formats/TransformsJson.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "detail/Files.h"

namespace orbitview {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Finds where the text stops being JSON, and why, without exceptions.
class SyntaxError : public nlohmann::json_sax<Json> {
  public:
    std::size_t position = 0;
    std::string message;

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

FormatError syntaxError(std::string_view text, std::string_view file) {
    SyntaxError sax;
    Json::sax_parse(text.begin(), text.end(), &sax);
    const std::size_t at = std::min(sax.position, text.size());
    const auto line =
        1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + at, '\n'));
    return detail::errorAtLine(file, line, "invalid JSON: " + sax.message);
}

// Reads keys of JSON objects, remembering the first fault with the JSON path it concerns.
class Keys {
  public:
    explicit Keys(std::string_view file) : file_(file) {}

    bool fail(const std::string& path, const std::string& message) {
        error_ = detail::errorInFile(file_, path + ": " + message);
        return false;
    }

    bool real(const Json& value, const std::string& path, double& out) {
        if (!value.is_number()) return fail(path, "not a number");
        out = value.get<double>();
        if (!std::isfinite(out)) return fail(path, "not finite");
        return true;
    }

    bool size(const Json& value, const std::string& path, std::uint64_t& out) {
        if (value.is_number_unsigned()) {
            out = value.get<std::uint64_t>();
            return true;
        }
        if (value.is_number_float()) {
            const double d = value.get<double>();
            if (d >= 0.0 && d < 0x1p63 && d == std::floor(d)) {
                out = static_cast<std::uint64_t>(d);
                return true;
            }
        }
        return fail(path, "not a non-negative whole number");
    }

    // From the frame if it has the key, else from the top level, else (if required) a fault.
    template <typename T, typename Read>
    bool inherited(const Json& frame, const Json& top, const char* key, const std::string& path,
                   bool required, T& out, Read read) {
        if (frame.contains(key)) return read(frame[key], path + "." + key, out);
        if (top.contains(key)) return read(top[key], key, out);
        if (required)
            return fail(path,
                        std::string("missing key ") + key + " (in the frame or at the top level)");
        return true;
    }

    FormatError error() const { return error_; }

  private:
    std::string_view file_;
    FormatError error_;
};

bool readIntrinsics(Keys& keys, const Json& frame, const Json& top, const std::string& path,
                    TransformsIntrinsics& k) {
    const auto real = [&](const Json& v, const std::string& p, double& out) {
        return keys.real(v, p, out);
    };
    const auto size = [&](const Json& v, const std::string& p, std::uint64_t& out) {
        return keys.size(v, p, out);
    };
    return keys.inherited(frame, top, "fl_x", path, true, k.flX, real) &&
           keys.inherited(frame, top, "fl_y", path, true, k.flY, real) &&
           keys.inherited(frame, top, "cx", path, true, k.cx, real) &&
           keys.inherited(frame, top, "cy", path, true, k.cy, real) &&
           keys.inherited(frame, top, "w", path, true, k.w, size) &&
           keys.inherited(frame, top, "h", path, true, k.h, size) &&
           keys.inherited(frame, top, "k1", path, false, k.k1, real) &&
           keys.inherited(frame, top, "k2", path, false, k.k2, real) &&
           keys.inherited(frame, top, "k3", path, false, k.k3, real) &&
           keys.inherited(frame, top, "k4", path, false, k.k4, real) &&
           keys.inherited(frame, top, "p1", path, false, k.p1, real) &&
           keys.inherited(frame, top, "p2", path, false, k.p2, real);
}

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
    if (!frame["file_path"].is_string()) return keys.fail(path + ".file_path", "not a string");
    out.filePath = frame["file_path"].get<std::string>();
    if (!frame.contains("transform_matrix")) return keys.fail(path, "missing key transform_matrix");
    const std::string matrixPath = path + ".transform_matrix";
    if (!readMatrix(keys, frame["transform_matrix"], matrixPath, 4, out.transformMatrix.data())) {
        return false;
    }
    const double* last = out.transformMatrix.data() + 12;
    if (last[0] != 0.0 || last[1] != 0.0 || last[2] != 0.0 || last[3] != 1.0) {
        return keys.fail(matrixPath, "the last row is not 0 0 0 1");
    }
    if (frame.contains("colmap_im_id")) {
        const Json& id = frame["colmap_im_id"];
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xffffffffu) {
            return keys.fail(path + ".colmap_im_id", "not an image id");
        }
        out.colmapImageId = id.get<std::uint32_t>();
    }
    return readIntrinsics(keys, frame, top, path, out.intrinsics);
}

// The keys of the intrinsics, the distortion keys only those that the model uses.
void putIntrinsics(OrderedJson& out, const TransformsIntrinsics& k, TransformsCameraModel model) {
    out["fl_x"] = k.flX;
    out["fl_y"] = k.flY;
    out["cx"] = k.cx;
    out["cy"] = k.cy;
    out["w"] = k.w;
    out["h"] = k.h;
    out["k1"] = k.k1;
    out["k2"] = k.k2;
    if (model == TransformsCameraModel::opencvFisheye) {
        out["k3"] = k.k3;
        out["k4"] = k.k4;
        return;
    }
    if (k.k3 != 0.0) out["k3"] = k.k3;
    if (k.k4 != 0.0) out["k4"] = k.k4;
    out["p1"] = k.p1;
    out["p2"] = k.p2;
}

OrderedJson rows(const double* m, std::size_t count) {
    OrderedJson out = OrderedJson::array();
    for (std::size_t r = 0; r < count; ++r)
        out.push_back({m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]});
    return out;
}

bool allFinite(const TransformsFile& transforms) {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (transforms.appliedTransform && !std::all_of(transforms.appliedTransform->begin(),
                                                    transforms.appliedTransform->end(), finite)) {
        return false;
    }
    for (const TransformsFrame& frame : transforms.frames) {
        const TransformsIntrinsics& k = frame.intrinsics;
        const double numbers[] = {k.flX, k.flY, k.cx, k.cy, k.k1, k.k2, k.k3, k.k4, k.p1, k.p2};
        if (!std::all_of(std::begin(numbers), std::end(numbers), finite) ||
            !std::all_of(frame.transformMatrix.begin(), frame.transformMatrix.end(), finite)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<TransformsFile> parseTransformsJson(std::string_view text, std::string_view file) {
    if (text.empty()) return detail::errorInFile(file, "the file is empty");
    const Json top = Json::parse(text.begin(), text.end(), nullptr, false);
    if (top.is_discarded()) return syntaxError(text, file);
    Keys keys(file);
    if (!top.is_object()) return detail::errorInFile(file, "the top level is not an object");
    TransformsFile out;
    if (top.contains("camera_model")) {
        const Json& model = top["camera_model"];
        if (model == "OPENCV") {
            out.cameraModel = TransformsCameraModel::opencv;
        } else if (model == "OPENCV_FISHEYE") {
            out.cameraModel = TransformsCameraModel::opencvFisheye;
        } else {
            return detail::errorInFile(file, "camera_model " + model.dump() +
                                                 " is not supported (OPENCV, OPENCV_FISHEYE)");
        }
    }
    if (top.contains("applied_transform")) {
        std::array<double, 12> applied;
        if (!readMatrix(keys, top["applied_transform"], "applied_transform", 3, applied.data())) {
            return keys.error();
        }
        out.appliedTransform = applied;
    }
    if (!top.contains("frames")) return detail::errorInFile(file, "missing key frames");
    const Json& frames = top["frames"];
    if (!frames.is_array() || frames.empty()) {
        return detail::errorInFile(file, "frames: not a non-empty list");
    }
    out.frames.resize(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string path = "frames[" + std::to_string(i) + "]";
        if (!readFrame(keys, frames[i], top, path, out.frames[i])) return keys.error();
        const TransformsIntrinsics& k = out.frames[i].intrinsics;
        if (out.cameraModel == TransformsCameraModel::opencvFisheye &&
            (k.p1 != 0.0 || k.p2 != 0.0)) {
            return detail::errorInFile(file, path +
                                                 ": p1 and p2 are not coefficients of "
                                                 "OPENCV_FISHEYE, which would drop them");
        }
    }
    return out;
}

Result<TransformsFile> readTransformsJson(const std::filesystem::path& path) {
    auto text = detail::readWholeFile(path);
    if (!text) return text.error();
    return parseTransformsJson(text.value(), path.string());
}

Result<std::string> transformsJson(const TransformsFile& transforms) {
    if (transforms.frames.empty()) return detail::errorInFile("", "there are no frames");
    if (!allFinite(transforms)) return detail::errorInFile("", "a number is not finite");
    if (transforms.cameraModel == TransformsCameraModel::opencvFisheye &&
        std::any_of(transforms.frames.begin(), transforms.frames.end(), [](const auto& f) {
            return f.intrinsics.p1 != 0.0 || f.intrinsics.p2 != 0.0;
        })) {
        return detail::errorInFile("", "p1 and p2 are not coefficients of OPENCV_FISHEYE");
    }
    const auto& frames = transforms.frames;
    const bool shared = std::all_of(frames.begin(), frames.end(), [&](const TransformsFrame& f) {
        return f.intrinsics == frames.front().intrinsics;
    });
    OrderedJson top = OrderedJson::object();
    const bool fisheye = transforms.cameraModel == TransformsCameraModel::opencvFisheye;
    top["camera_model"] = fisheye ? "OPENCV_FISHEYE" : "OPENCV";
    if (shared) putIntrinsics(top, frames.front().intrinsics, transforms.cameraModel);
    if (transforms.appliedTransform)
        top["applied_transform"] = rows(transforms.appliedTransform->data(), 3);
    OrderedJson list = OrderedJson::array();
    for (const TransformsFrame& frame : frames) {
        OrderedJson out = OrderedJson::object();
        out["file_path"] = frame.filePath;
        out["transform_matrix"] = rows(frame.transformMatrix.data(), 4);
        if (frame.colmapImageId) out["colmap_im_id"] = *frame.colmapImageId;
        if (!shared) putIntrinsics(out, frame.intrinsics, transforms.cameraModel);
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
    if (!text) {
        FormatError error = text.error();
        error.file = path.string();
        return error;
    }
    return detail::writeWholeFile(path, text.value());
}

}  // namespace orbitview
