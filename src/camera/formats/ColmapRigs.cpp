/*
 * Converts rigs and frames between records in memory and their text and binary forms. On reading,
 * one template per form walks the records, refuses repeated ids and calls a small function for the
 * fields of a rig or a frame; those functions return false and leave the fault in the field
 * source, which the template then returns. On writing, the whole list is checked before the first
 * byte is made, and the fields go out in the order the readers take them. The first sensor of a
 * rig is the reference and carries neither a has_pose mark nor a pose, a rule that both readers,
 * both writers and the check share.
 */
#include <orbitview/camera/formats/ColmapRigs.h>

#include <cmath>
#include <unordered_set>

#include "detail/ByteFields.h"
#include "detail/ByteReader.h"
#include "detail/ColmapChecks.h"
#include "detail/Files.h"
#include "detail/TextLines.h"

namespace orbitview {

namespace {

// Id and sensor count; a rig may have no sensors, so nothing more is certain.
constexpr std::uint64_t minRigBytes = 4 + 4;
// The reference sensor has no has_pose byte: a sensor takes at least its type and id.
constexpr std::uint64_t minSensorBytes = 4 + 4;
// Frame id, rig id, seven doubles of pose and the data count: 68 bytes. With 100 bytes left, a
// count of two frames or more cannot be true.
constexpr std::uint64_t minFrameBytes = 4 + 4 + 56 + 4;
// Sensor type, sensor id and a 64-bit data id. This is the exact size, not just a lower limit, as
// these entries have no optional part.
constexpr std::uint64_t dataBytes = 4 + 4 + 8;

// The default branch also takes values outside the enumeration, but the writers refuse those
// before any word is written.
const char* sensorWord(ColmapSensorType type) {
    switch (type) {
        case ColmapSensorType::camera:
            return "CAMERA";
        case ColmapSensorType::imu:
            return "IMU";
        default:
            return "INVALID";
    }
}

// Goes through sensorWord so that reading and writing share one list of words. The match is exact:
// "camera" in lower case is unknown.
std::optional<ColmapSensorType> sensorFromWord(std::string_view word) {
    for (auto type : {ColmapSensorType::invalid, ColmapSensorType::camera, ColmapSensorType::imu}) {
        if (word == sensorWord(type)) return type;
    }
    return std::nullopt;
}

// The codes -1, 0 and 1 are the whole enumeration. Readers use this on codes from a file, and the
// writers' checks on enum values, which can hold other numbers after a cast.
std::optional<ColmapSensorType> sensorFromCode(std::int32_t code) {
    if (code < -1 || code > 1) return std::nullopt;
    return static_cast<ColmapSensorType>(code);
}

bool finitePose(const Quaternion& q, const Vec3& t) {
    for (double v : {q.w, q.x, q.y, q.z, t.x, t.y, t.z}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// What a writer refuses: the reader's checks on values.
std::optional<std::string> rigFault(std::span<const ColmapRig> rigs) {
    std::unordered_set<std::uint32_t> ids;
    for (const ColmapRig& rig : rigs) {
        const std::string name = "rig " + std::to_string(rig.id);
        // insert() gives false in second when the id was there already. The readers refuse
        // repeated ids too, so such a list could not be read back.
        if (!ids.insert(rig.id).second)
            return "rig id " + std::to_string(rig.id) + " appears twice";
        for (std::size_t i = 0; i < rig.sensors.size(); ++i) {
            const ColmapRigSensor& s = rig.sensors[i];
            if (!sensorFromCode(static_cast<std::int32_t>(s.sensor.type))) {
                return name + ": unknown sensor type";
            }
            // The pose fields of the reference sensor, and of a sensor without a known pose, are
            // not written. Whatever they hold, even NaN, is therefore no reason to refuse the rig.
            if (i == 0 || !s.hasPose) continue;
            if (!finitePose(s.rotation, s.translation)) return name + ": a pose is not finite";
            if (detail::isZero(s.rotation)) return name + ": a quaternion is zero";
        }
    }
    return std::nullopt;
}

// The same role as rigFault, but a frame always has a pose, so it is tested without conditions.
std::optional<std::string> frameFault(std::span<const ColmapFrame> frames) {
    std::unordered_set<std::uint32_t> ids;
    for (const ColmapFrame& frame : frames) {
        const std::string name = "frame " + std::to_string(frame.id);
        if (!ids.insert(frame.id).second) {
            return "frame id " + std::to_string(frame.id) + " appears twice";
        }
        if (!finitePose(frame.rotation, frame.translation))
            return name + ": the pose is not finite";
        if (detail::isZero(frame.rotation)) return name + ": the quaternion is zero";
        for (const ColmapFrameData& d : frame.data) {
            if (!sensorFromCode(static_cast<std::int32_t>(d.sensor.type))) {
                return name + ": unknown sensor type";
            }
        }
        // The binary form stores this count in 32 bits; 4294967296 entries would be written as a
        // count of 0.
        if (frame.data.size() > 0xffffffffu) return name + ": too many data ids";
    }
    return std::nullopt;
}

// ---- text ----

// The fields of one line, taken in order, with the first fault remembered.
class Line {
  public:
    // Only a view of the name is kept, so the caller's name must outlive this object.
    Line(std::string_view file) : file_(file) {}

    // Starts a new line: the position goes back to the first field, and the number is kept for
    // errors. The fields are views, so the text must stay alive while they are read.
    void take(std::string_view line, std::uint64_t number) {
        detail::splitFields(line, fields_);
        next_ = 0;
        line_ = number;
    }

    // Readers call this after the last expected field, as surplus fields would otherwise go
    // unnoticed.
    bool done() const { return next_ == fields_.size(); }

    // The type of out sets the range that is accepted. The position moves on only after success,
    // so the message can still quote the field that failed.
    template <typename T>
    bool integer(T& out, const char* what) {
        if (!have(what)) return false;
        if (detail::parseNumber(fields_[next_], out)) return ++next_, true;
        return fail(std::string(what) + " '" + std::string(fields_[next_]) +
                    "' is not a number in range");
    }

    bool real(double& out, const char* what) {
        if (!have(what)) return false;
        if (!detail::parseNumber(fields_[next_], out)) {
            return fail(std::string(what) + " '" + std::string(fields_[next_]) +
                        "' is not a number in range");
        }
        // Kept apart from the parse failure so that a field which parses as infinity or NaN gets a
        // message of its own.
        if (!std::isfinite(out)) {
            return fail(std::string(what) + " '" + std::string(fields_[next_]) + "' is not finite");
        }
        return ++next_, true;
    }

    // The order is w, x, y, z, then the translation. The || chain stops at the first bad field,
    // which keeps its error from being replaced by a later one. A quaternion that is not of unit
    // length is accepted and kept as given.
    bool pose(Quaternion& q, Vec3& t) {
        if (!real(q.w, "a quaternion") || !real(q.x, "a quaternion") ||
            !real(q.y, "a quaternion") || !real(q.z, "a quaternion") ||
            !real(t.x, "a translation") || !real(t.y, "a translation") ||
            !real(t.z, "a translation")) {
            return false;
        }
        if (detail::isZero(q)) return fail("the quaternion is zero, which is no rotation");
        return true;
    }

    bool sensor(ColmapSensor& out) {
        if (!have("a sensor type")) return false;
        const auto type = sensorFromWord(fields_[next_]);
        if (!type) {
            return fail("unknown sensor type '" + std::string(fields_[next_]) +
                        "' (CAMERA, IMU, INVALID)");
        }
        ++next_;
        out.type = *type;
        return integer(out.id, "a sensor id");
    }

    // Always gives false, so a reader can report and leave in one statement. A second call would
    // replace the first error; the first survives because readers stop as soon as they get false.
    bool fail(std::string message) {
        error_ = detail::errorAtLine(file_, line_, std::move(message));
        return false;
    }

    FormatError error() const { return error_; }

  private:
    // Every access to fields_[next_] goes through this first, so a short line ends in an error and
    // not in a read past the end.
    bool have(const char* what) {
        if (next_ < fields_.size()) return true;
        return fail(std::string("the line ends before ") + what);
    }

    std::string_view file_;
    std::vector<std::string_view> fields_;
    std::size_t next_ = 0;
    std::uint64_t line_ = 0;
    // Means something only after fail() has been called.
    FormatError error_;
};

// The line "1 2 CAMERA 1 CAMERA 2 1 1 0 0 0 0.1 0 0" gives rig 1 with two sensors: camera 1 as the
// reference, then camera 2 with has_pose 1, the quaternion 1 0 0 0 and the translation 0.1 0 0.
bool readRigLine(Line& in, ColmapRig& rig) {
    std::uint32_t count = 0;
    if (!in.integer(rig.id, "the rig id") || !in.integer(count, "the sensor count")) return false;
    // The count is not used to reserve memory. A count of four billion on a short line fails at
    // the first missing field, after storing only the sensors that are there.
    for (std::uint32_t i = 0; i < count; ++i) {
        ColmapRigSensor sensor;
        if (!in.sensor(sensor.sensor)) return false;
        if (i > 0) {
            // Read as an int so that a 2 is reported as a wrong has_pose value and not as a number
            // that cannot be read.
            int hasPose = 0;
            if (!in.integer(hasPose, "has_pose")) return false;
            if (hasPose != 0 && hasPose != 1) return in.fail("has_pose is neither 0 nor 1");
            sensor.hasPose = hasPose == 1;
            if (sensor.hasPose && !in.pose(sensor.rotation, sensor.translation)) return false;
        }
        rig.sensors.push_back(sensor);
    }
    if (!in.done()) return in.fail("rig " + std::to_string(rig.id) + ": fields after the sensors");
    return true;
}

// The line "5 1 1 0 0 0 0 0 0 1 CAMERA 1 12" gives frame 5 of rig 1 with the identity pose and one
// entry: camera 1 recorded image 12.
bool readFrameLine(Line& in, ColmapFrame& frame) {
    std::uint32_t count = 0;
    if (!in.integer(frame.id, "the frame id") || !in.integer(frame.rigId, "the rig id") ||
        !in.pose(frame.rotation, frame.translation) || !in.integer(count, "the data id count")) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ColmapFrameData data;
        if (!in.sensor(data.sensor) || !in.integer(data.dataId, "a data id")) return false;
        frame.data.push_back(data);
    }
    if (!in.done()) {
        return in.fail("frame " + std::to_string(frame.id) + ": fields after the data ids");
    }
    return true;
}

// Needs a T with a 32-bit id, and a Read that returns false after leaving its error in the Line.
// Text of no length is an error, but text without any record gives an empty list.
template <typename T, typename Read>
Result<std::vector<T>> parseText(std::string_view text, std::string_view file, const char* what,
                                 Read read) {
    if (text.empty()) return detail::errorInFile(file, "the file is empty");
    detail::TextLines lines(text);
    Line in(file);
    std::vector<T> out;
    std::unordered_set<std::uint32_t> ids;
    std::string_view line;
    while (lines.nextRecord(line)) {
        in.take(line, lines.number());
        T record;
        if (!read(in, record)) return in.error();
        if (!ids.insert(record.id).second) {
            // Called for its side effect: it builds the error with the current line number, which
            // the next statement returns.
            in.fail(std::string(what) + " id " + std::to_string(record.id) + " appears twice");
            return in.error();
        }
        out.push_back(std::move(record));
    }
    return out;
}

// Each value brings its own leading space, so the pose can follow any field directly. The order
// must stay that of Line::pose.
void appendPose(std::string& out, const Quaternion& q, const Vec3& t) {
    for (double v : {q.w, q.x, q.y, q.z, t.x, t.y, t.z}) {
        out += ' ';
        detail::appendNumber(out, v);
    }
}

void appendSensor(std::string& out, const ColmapSensor& s) {
    out += ' ';
    out += sensorWord(s.type);
    out += ' ';
    detail::appendInteger(out, s.id);
}

// ---- binary ----

// The fields of the rigs' and frames' binary files.
class RigFields : public detail::ByteFields {
  public:
    using ByteFields::ByteFields;

    // Two offsets are kept: one per number, for a value that is not finite, and the start of the
    // quaternion, for one that is zero. In the first frame of a file the pose starts at byte 16,
    // after the record count and two ids, so a NaN in t.x is reported at 48 and a zero quaternion
    // at 16.
    bool pose(Quaternion& q, Vec3& t) {
        const std::uint64_t at = offset();
        for (double* v : {&q.w, &q.x, &q.y, &q.z, &t.x, &t.y, &t.z}) {
            const std::uint64_t here = offset();
            if (!get(*v, "a pose")) return false;
            if (!std::isfinite(*v)) return fail(here, "a pose is not finite");
        }
        if (detail::isZero(q)) return fail(at, "the quaternion is zero, which is no rotation");
        return true;
    }

    // The offset is taken before the read, so an unknown code is reported where it stands and not
    // after it.
    bool sensor(ColmapSensor& out) {
        const std::uint64_t at = offset();
        std::int32_t code = 0;
        if (!get(code, "a sensor type")) return false;
        const auto type = sensorFromCode(code);
        if (!type) return fail(at, "unknown sensor type " + std::to_string(code));
        out.type = *type;
        return get(out.id, "a sensor id");
    }
};

// A reference sensor takes 8 bytes, another one 9 without a pose and 65 with it. There is no end
// mark to test here: the next rig follows at once, and parseBinary looks for surplus bytes after
// the last.
bool readRig(RigFields& in, ColmapRig& rig) {
    std::uint32_t count = 0;
    if (!in.get(rig.id, "a rig id") || !in.count(count, minSensorBytes, "sensor count")) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ColmapRigSensor sensor;
        if (!in.sensor(sensor.sensor)) return false;
        if (i > 0) {
            const std::uint64_t at = in.offset();
            std::uint8_t hasPose = 0;
            if (!in.get(hasPose, "has_pose")) return false;
            // The value is unsigned, so this one comparison covers everything except 0 and 1.
            if (hasPose > 1) return in.fail(at, "has_pose is neither 0 nor 1");
            sensor.hasPose = hasPose == 1;
            if (sensor.hasPose && !in.pose(sensor.rotation, sensor.translation)) return false;
        }
        rig.sensors.push_back(sensor);
    }
    return true;
}

bool readFrame(RigFields& in, ColmapFrame& frame) {
    std::uint32_t count = 0;
    if (!in.get(frame.id, "a frame id") || !in.get(frame.rigId, "a rig id") ||
        !in.pose(frame.rotation, frame.translation) ||
        !in.count(count, dataBytes, "data id count")) {
        return false;
    }
    // Allocates for the whole count at once, unlike the rig reader. The count must therefore have
    // been held against the bytes left, at dataBytes per entry, before this line.
    frame.data.resize(count);
    for (ColmapFrameData& data : frame.data) {
        if (!in.sensor(data.sensor) || !in.get(data.dataId, "a data id")) return false;
    }
    return true;
}

// minBytes is the smallest size of one record and limits the record count. Eight zero bytes are a
// valid file with no records, whereas a file of no length is an error.
template <typename T, typename Read>
Result<std::vector<T>> parseBinary(std::string_view bytes, std::string_view file,
                                   std::uint64_t minBytes, const char* what, Read read) {
    if (bytes.empty()) return detail::errorInFile(file, "the file is empty");
    RigFields in(bytes, file);
    std::uint64_t count = 0;
    if (!in.count(count, minBytes, (std::string(what) + " count").c_str())) return in.error();
    std::vector<T> out;
    std::unordered_set<std::uint32_t> ids;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A record begins with its id, so this offset is where a repeated id stands. It has to be
        // taken before reading, as the repetition shows only afterwards.
        const std::uint64_t at = in.offset();
        // The record is filled in place. The reference stays valid because the vector does not
        // grow again until the next round, and on an error the whole list is dropped.
        T& record = out.emplace_back();
        if (!read(in, record)) return in.error();
        if (!ids.insert(record.id).second) {
            in.fail(at, std::string(what) + " id " + std::to_string(record.id) + " appears twice");
            return in.error();
        }
    }
    // A wrong count can leave every record readable and still be too small; bytes left over reveal
    // that.
    if (in.left() != 0) {
        in.fail(in.offset(), std::to_string(in.left()) + " bytes after the last record");
        return in.error();
    }
    return out;
}

void writePose(detail::ByteWriter& out, const Quaternion& q, const Vec3& t) {
    for (double v : {q.w, q.x, q.y, q.z, t.x, t.y, t.z}) out.write(v);
}

// Type before id, four bytes each, as RigFields::sensor reads them. The invalid type is written as
// -1.
void writeSensor(detail::ByteWriter& out, const ColmapSensor& s) {
    out.write(static_cast<std::int32_t>(s.type));
    out.write(s.id);
}

}  // namespace

// Whether the cameras named by a rig exist is not looked at here, as this function sees one file
// only; readColmapModel checks it once the other files are read.
Result<std::vector<ColmapRig>> parseColmapRigsText(std::string_view text, std::string_view file) {
    return parseText<ColmapRig>(text, file, "rig", readRigLine);
}

Result<std::vector<ColmapFrame>> parseColmapFramesText(std::string_view text,
                                                       std::string_view file) {
    return parseText<ColmapFrame>(text, file, "frame", readFrameLine);
}

Result<std::vector<ColmapRig>> parseColmapRigsBinary(std::string_view bytes,
                                                     std::string_view file) {
    return parseBinary<ColmapRig>(bytes, file, minRigBytes, "rig", readRig);
}

Result<std::vector<ColmapFrame>> parseColmapFramesBinary(std::string_view bytes,
                                                         std::string_view file) {
    return parseBinary<ColmapFrame>(bytes, file, minFrameBytes, "frame", readFrame);
}

Result<std::string> colmapRigsText(std::span<const ColmapRig> rigs) {
    // The file name is left empty because none is known here; writeColmapModel puts the path in.
    if (auto fault = rigFault(rigs)) return detail::errorInFile("", *fault);
    std::string out =
        "# Rig list with one line of data per rig:\n"
        "#   RIG_ID, NUM_SENSORS, REF_SENSOR_TYPE, REF_SENSOR_ID, SENSORS[] as (SENSOR_TYPE, "
        "SENSOR_ID, HAS_POSE, [QW, QX, QY, QZ, TX, TY, TZ])\n"
        "# Number of rigs: ";
    // For human readers only: parseText takes no count from the text and goes on until no record
    // is left.
    detail::appendInteger(out, rigs.size());
    out += '\n';
    for (const ColmapRig& rig : rigs) {
        detail::appendInteger(out, rig.id);
        out += ' ';
        detail::appendInteger(out, rig.sensors.size());
        for (std::size_t i = 0; i < rig.sensors.size(); ++i) {
            const ColmapRigSensor& s = rig.sensors[i];
            appendSensor(out, s.sensor);
            // A has_pose field here would be taken by readRigLine as the type of the next sensor.
            if (i == 0) continue;
            out += s.hasPose ? " 1" : " 0";
            if (s.hasPose) appendPose(out, s.rotation, s.translation);
        }
        out += '\n';
    }
    return out;
}

Result<std::string> colmapFramesText(std::span<const ColmapFrame> frames) {
    if (auto fault = frameFault(frames)) return detail::errorInFile("", *fault);
    std::string out =
        "# Frame list with one line of data per frame:\n"
        "#   FRAME_ID, RIG_ID, QW, QX, QY, QZ, TX, TY, TZ, NUM_DATA_IDS, DATA_IDS[] as "
        "(SENSOR_TYPE, SENSOR_ID, DATA_ID)\n"
        "# Number of frames: ";
    detail::appendInteger(out, frames.size());
    out += '\n';
    for (const ColmapFrame& frame : frames) {
        detail::appendInteger(out, frame.id);
        out += ' ';
        detail::appendInteger(out, frame.rigId);
        // The pose starts with a space of its own, so none is added after the rig id, while the
        // data count that follows needs one.
        appendPose(out, frame.rotation, frame.translation);
        out += ' ';
        detail::appendInteger(out, frame.data.size());
        for (const ColmapFrameData& d : frame.data) {
            appendSensor(out, d.sensor);
            out += ' ';
            detail::appendInteger(out, d.dataId);
        }
        out += '\n';
    }
    return out;
}

Result<std::string> colmapRigsBinary(std::span<const ColmapRig> rigs) {
    if (auto fault = rigFault(rigs)) return detail::errorInFile("", *fault);
    detail::ByteWriter out(8 + rigs.size() * 64);
    // The record count has 64 bits, but the sensor count of each rig has 32. The readers expect
    // just these widths, and a change to one side alone would shift every later field.
    out.write(static_cast<std::uint64_t>(rigs.size()));
    for (const ColmapRig& rig : rigs) {
        out.write(rig.id);
        out.write(static_cast<std::uint32_t>(rig.sensors.size()));
        for (std::size_t i = 0; i < rig.sensors.size(); ++i) {
            const ColmapRigSensor& s = rig.sensors[i];
            writeSensor(out, s.sensor);
            // Mirrors the i > 0 branch of readRig. A rig with its reference and one posed sensor
            // takes 8 + 8 + 9 + 56 = 81 bytes.
            if (i == 0) continue;
            out.write(static_cast<std::uint8_t>(s.hasPose ? 1 : 0));
            if (s.hasPose) writePose(out, s.rotation, s.translation);
        }
    }
    return out.take();
}

Result<std::string> colmapFramesBinary(std::span<const ColmapFrame> frames) {
    if (auto fault = frameFault(frames)) return detail::errorInFile("", *fault);
    detail::ByteWriter out(8 + frames.size() * 96);
    out.write(static_cast<std::uint64_t>(frames.size()));
    for (const ColmapFrame& frame : frames) {
        out.write(frame.id);
        out.write(frame.rigId);
        writePose(out, frame.rotation, frame.translation);
        // The cast loses nothing, since frameFault has refused larger counts. A frame with one
        // entry takes 68 + 16 = 84 bytes.
        out.write(static_cast<std::uint32_t>(frame.data.size()));
        for (const ColmapFrameData& d : frame.data) {
            writeSensor(out, d.sensor);
            out.write(d.dataId);
        }
    }
    return out.take();
}

}  // namespace orbitview
