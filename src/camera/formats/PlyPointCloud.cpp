/*
 * Reads PLY point clouds into flat x, y, z and red, green, blue arrays and writes them back as
 * binary little-endian PLY. A read parses the header into a list of elements, matches the vertex
 * element's properties to coordinates and colours, then hands both to the binary or the ascii
 * parser. That parser walks the elements in header order, because the data carries no markers and
 * an element's extent must be known to find the next. Each step returns a Result, and the first
 * error ends the read. Claimed counts are checked against the bytes left before memory is sized
 * from them.
 */
#include <orbitview/camera/formats/PlyPointCloud.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "detail/Files.h"

namespace orbitview {

namespace {

// The scalar types a property can have. typeNamed maps both spellings of a type onto one value, so
// nothing after the header depends on which the file used.
enum class PlyType { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

struct TypeName {
    const char* name;
    PlyType type;
};

// Each type has a C-like name and one with its width in bits: "uchar" and "uint8" both give
// PlyType::uint8. The array's size is written out, so a new name needs it raised.
constexpr std::array<TypeName, 16> typeNames = {{
    {"char", PlyType::int8},
    {"int8", PlyType::int8},
    {"uchar", PlyType::uint8},
    {"uint8", PlyType::uint8},
    {"short", PlyType::int16},
    {"int16", PlyType::int16},
    {"ushort", PlyType::uint16},
    {"uint16", PlyType::uint16},
    {"int", PlyType::int32},
    {"int32", PlyType::int32},
    {"uint", PlyType::uint32},
    {"uint32", PlyType::uint32},
    {"float", PlyType::float32},
    {"float32", PlyType::float32},
    {"double", PlyType::float64},
    {"float64", PlyType::float64},
}};

std::optional<PlyType> typeNamed(std::string_view name) {
    for (const TypeName& t : typeNames)
        if (name == t.name) return t.type;
    return std::nullopt;
}

// Bytes one value takes in binary data; asciiValue derives the integer ranges from it too.
// parseBinary divides by it, so it must be nonzero for each type a property can hold.
std::size_t sizeOf(PlyType type) {
    switch (type) {
        case PlyType::int8:
        case PlyType::uint8:
            return 1;
        case PlyType::int16:
        case PlyType::uint16:
            return 2;
        case PlyType::int32:
        case PlyType::uint32:
        case PlyType::float32:
            return 4;
        case PlyType::float64:
            return 8;
    }
    return 0;
}

bool isFloating(PlyType type) { return type == PlyType::float32 || type == PlyType::float64; }

// One property line of the header. For a list, type is that of the items and countType that of the
// length stored before them; for a scalar, countType has no meaning. parseHeader fills the members
// by position, so their order matters.
struct Property {
    std::string name;
    PlyType type = PlyType::uint8;
    bool isList = false;
    PlyType countType = PlyType::uint8;
};

// An element line and the property lines under it, in file order, which is also the order of the
// values in each record. line lets errors found after the header point back at the declaration.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
    std::uint64_t line = 0;

    bool hasLists() const {
        return std::any_of(properties.begin(), properties.end(),
                           [](const Property& p) { return p.isList; });
    }
    // Leaves list lengths out, so it is the true record size only where hasLists() is false. Three
    // floats and three uchars give 3 * 4 + 3 * 1 = 15.
    std::size_t recordSize() const {
        std::size_t size = 0;
        for (const Property& p : properties) size += sizeOf(p.type);
        return size;
    }
    // The bytes of a record whose lists are all empty.
    std::size_t smallestRecordSize() const {
        std::size_t size = 0;
        // A list counts for its length field alone, as it may hold no items: a float beside a list
        // with a uchar length gives 4 + 1 = 5.
        for (const Property& p : properties)
            size += p.isList ? sizeOf(p.countType) : sizeOf(p.type);
        return size;
    }
    // Null when no property has the name. The pointer leads into properties, so it does not
    // outlast a change to that vector.
    const Property* property(std::string_view named) const {
        const auto found = std::find_if(properties.begin(), properties.end(),
                                        [&](const Property& p) { return p.name == named; });
        return found == properties.end() ? nullptr : &*found;
    }
};

struct Header {
    bool binary = false;
    std::vector<Element> elements;
    std::size_t dataBegin = 0;
    std::uint64_t lines = 0;  // header lines, end_header included
};

// Splits on runs of spaces and tabs, so leading, trailing and doubled blanks yield no empty words.
// The views point into the line's own bytes, which must outlive them.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > begin) out.push_back(line.substr(begin, i - begin));
    }
    return out;
}

// Builds the element list a line at a time, each property line belonging to the last element line
// before it, and succeeds only on reaching end_header. Counts are parsed here but not compared
// with the data; parseBinary and parseAscii do that.
Result<Header> parseHeader(std::string_view bytes, std::string_view file) {
    Header header;
    std::size_t at = 0;
    bool formatSeen = false;
    for (std::uint64_t lineNumber = 1;; ++lineNumber) {
        // A line counts only once its newline is found, so end_header needs one too. at moves past
        // a newline on each pass, so the loop ends at the latest when the bytes run out.
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            return detail::errorAtLine(file, lineNumber, "the header ends without end_header");
        std::string_view line = bytes.substr(at, end - at);
        // Drops the carriage return of CRLF files, which words() would leave on the last word,
        // making "ply\r" fail the comparison.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        const std::vector<std::string_view> w = words(line);
        const auto fail = [&](const std::string& message) {
            return detail::errorAtLine(file, lineNumber, message);
        };
        // Tested before blank lines and comments are skipped, so neither may come ahead of "ply".
        if (lineNumber == 1) {
            if (w.size() != 1 || w[0] != "ply") return fail("not a PLY file: no 'ply' line first");
            continue;
        }
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "format") {
            if (w.size() != 3 || w[2] != "1.0")
                return fail("the format line is not 'format <kind> 1.0'");
            if (w[1] == "binary_big_endian") return fail("binary_big_endian is not supported");
            if (w[1] != "ascii" && w[1] != "binary_little_endian")
                return fail("unknown format '" + std::string(w[1]) + "'");
            header.binary = w[1] == "binary_little_endian";
            formatSeen = true;
        } else if (w[0] == "element") {
            if (w.size() != 3) return fail("an element line is not 'element <name> <count>'");
            Element element;
            element.name = w[1];
            element.line = lineNumber;
            // The count is unsigned, so from_chars takes no minus sign, and a number past 64 bits
            // is an error. Comparing the end pointer refuses trailing characters: "12x" stops
            // after 12 and fails.
            const auto [end2, error] =
                std::from_chars(w[2].data(), w[2].data() + w[2].size(), element.count);
            if (error != std::errc() || end2 != w[2].data() + w[2].size())
                return fail("the count '" + std::string(w[2]) + "' of element " + element.name +
                            " is not a number");
            header.elements.push_back(std::move(element));
        } else if (w[0] == "property") {
            if (header.elements.empty()) return fail("a property before any element");
            Property property;
            // Five words make a list: "property list uchar int indices" has a uchar length, int
            // items and the name indices.
            if (w.size() == 5 && w[1] == "list") {
                const auto countType = typeNamed(w[2]);
                const auto type = typeNamed(w[3]);
                if (!countType || !type) return fail("unknown property type");
                if (isFloating(*countType)) return fail("a list count of a floating-point type");
                property = {std::string(w[4]), *type, true, *countType};
            } else if (w.size() == 3) {
                const auto type = typeNamed(w[1]);
                if (!type) return fail("unknown property type '" + std::string(w[1]) + "'");
                property = {std::string(w[2]), *type, false, PlyType::uint8};
            } else {
                return fail("a property line is not 'property <type> <name>'");
            }
            Element& element = header.elements.back();
            // Names must be unique within an element, or vertexLayout would let the later of two x
            // properties replace the earlier.
            if (element.property(property.name))
                return fail("a second property " + property.name + " in element " + element.name);
            element.properties.push_back(std::move(property));
        } else if (w[0] == "end_header") {
            if (w.size() != 1) return fail("end_header followed by more on its line");
            if (!formatSeen) return fail("no format line before end_header");
            // at already stands just past the newline of end_header, on the first byte of data.
            header.dataBegin = at;
            header.lines = lineNumber;
            return header;
        } else {
            return fail("unknown header line '" + std::string(w[0]) + "'");
        }
    }
}

// Where the vertex's properties go: -1 for one read past.
struct VertexLayout {
    std::size_t element = 0;
    std::array<int, 3> coordinate{-1, -1, -1};
    std::array<int, 3> colour{-1, -1, -1};
};

constexpr std::array<const char*, 3> coordinateNames = {"x", "y", "z"};
constexpr std::array<const char*, 3> colourNames = {"red", "green", "blue"};

// Finds the coordinates and colours as indices into the vertex's property list, so their order and
// what lies between them do not matter. Both parsers rely on what is enforced here: x, y, z are
// present as scalar float or double, and the colours are scalar uchar. With x, y, z, nx, red,
// green, blue the result is coordinate {0, 1, 2} and colour {4, 5, 6}.
Result<VertexLayout> vertexLayout(const Header& header, std::string_view file) {
    VertexLayout layout;
    // The first element named vertex is the one used; another of that name would be read past like
    // other elements.
    const auto vertex = std::find_if(header.elements.begin(), header.elements.end(),
                                     [](const Element& e) { return e.name == "vertex"; });
    if (vertex == header.elements.end())
        return detail::errorAtLine(file, header.lines, "no vertex element in the header");
    layout.element = static_cast<std::size_t>(vertex - header.elements.begin());
    for (std::size_t i = 0; i < vertex->properties.size(); ++i) {
        const Property& p = vertex->properties[i];
        for (int c = 0; c < 3; ++c) {
            if (p.name == coordinateNames[c]) {
                if (p.isList || !isFloating(p.type))
                    return detail::errorAtLine(file, vertex->line,
                                               "vertex " + p.name + " is not float or double");
                layout.coordinate[c] = static_cast<int>(i);
            }
            if (p.name == colourNames[c]) {
                if (p.isList || p.type != PlyType::uint8)
                    return detail::errorAtLine(file, vertex->line,
                                               "vertex " + p.name + " is not uchar");
                layout.colour[c] = static_cast<int>(i);
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        if (layout.coordinate[c] < 0)
            return detail::errorAtLine(
                file, vertex->line, std::string("the vertex element has no ") + coordinateNames[c]);
    const int colours = static_cast<int>(
        std::count_if(layout.colour.begin(), layout.colour.end(), [](int i) { return i >= 0; }));
    // Past this check colour[0] >= 0 is enough to tell that the three colours are there, which is
    // how the parsers ask.
    if (colours != 0 && colours != 3)
        return detail::errorAtLine(file, vertex->line,
                                   "the vertex element has some of red, green, blue, not all");
    return layout;
}

// Copies with memcpy because a field can lie at any address: with 15-byte records the second
// vertex's x starts 15 bytes after the first's, where a float may not be aligned. The caller makes
// sure sizeof(T) bytes are there.
template <typename T>
T load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// A double holds the values of these types exactly, 32-bit integers included, so one return type
// serves both list lengths and coordinates.
double loadScalar(PlyType type, const char* at) {
    switch (type) {
        case PlyType::int8:
            return load<std::int8_t>(at);
        case PlyType::uint8:
            return load<std::uint8_t>(at);
        case PlyType::int16:
            return load<std::int16_t>(at);
        case PlyType::uint16:
            return load<std::uint16_t>(at);
        case PlyType::int32:
            return load<std::int32_t>(at);
        case PlyType::uint32:
            return load<std::uint32_t>(at);
        case PlyType::float32:
            return load<float>(at);
        case PlyType::float64:
            return load<double>(at);
    }
    return 0.0;
}

std::string claimsMore(const Element& e, std::size_t left) {
    return "element " + e.name + " of " + std::to_string(e.count) + " claims more than the " +
           std::to_string(left) + " bytes left";
}

// Walks the elements with at as the one cursor. Those of fixed record size are bounds-checked
// once, then read by offset or stepped over; those with lists are walked value by value, since a
// record's length is known only from its counts. Each advance of at is checked first, so at never
// passes the end and bytes.size() - at cannot wrap.
Result<PlyPointCloud> parseBinary(std::string_view bytes, std::string_view file,
                                  const Header& header, const VertexLayout& layout) {
    PlyPointCloud cloud;
    std::size_t at = header.dataBegin;
    for (std::size_t e = 0; e < header.elements.size(); ++e) {
        const Element& element = header.elements[e];
        const std::size_t left = bytes.size() - at;
        if (!element.hasLists()) {
            const std::size_t record = element.recordSize();
            // Dividing instead of multiplying keeps a huge count from overflowing: 100 bytes left
            // hold 6 records of 15. An element without properties has record 0, takes no bytes and
            // must not reach the division.
            if (record != 0 && element.count > left / record)
                return detail::errorAtByte(file, at, claimsMore(element, left));
            if (e == layout.element) {
                const std::size_t n = element.count;
                // Byte offsets within one record, from a running sum over the properties. Float x,
                // y, z followed by uchar red, green, blue gives 0, 4, 8 and 12, 13, 14.
                std::array<std::size_t, 3> xyzOffset{}, rgbOffset{};
                std::array<PlyType, 3> xyzType{};
                std::size_t offset = 0;
                for (std::size_t i = 0; i < element.properties.size(); ++i) {
                    for (int c = 0; c < 3; ++c) {
                        if (layout.coordinate[c] == static_cast<int>(i)) {
                            xyzOffset[c] = offset;
                            xyzType[c] = element.properties[i].type;
                        }
                        if (layout.colour[c] == static_cast<int>(i)) rgbOffset[c] = offset;
                    }
                    offset += sizeOf(element.properties[i].type);
                }
                const bool colours = layout.colour[0] >= 0;
                // The check above bounds n by the bytes present, so these sizes stay in proportion
                // to the file whatever count the header claims.
                cloud.xyz.resize(3 * n);
                if (colours) cloud.rgb.resize(3 * n);
                for (std::size_t v = 0; v < n; ++v) {
                    const char* base = bytes.data() + at + v * record;
                    for (int c = 0; c < 3; ++c) {
                        // vertexLayout lets only float and double through, so what is not float64
                        // here is a float.
                        const double value = xyzType[c] == PlyType::float64
                                                 ? load<double>(base + xyzOffset[c])
                                                 : load<float>(base + xyzOffset[c]);
                        if (!std::isfinite(value))
                            return detail::errorAtByte(file, at + v * record + xyzOffset[c],
                                                       "vertex " + std::to_string(v) + ": " +
                                                           coordinateNames[c] + " is not finite");
                        cloud.xyz[3 * v + c] = value;
                    }
                    if (colours)
                        for (int c = 0; c < 3; ++c)
                            cloud.rgb[3 * v + c] = static_cast<std::uint8_t>(base[rgbOffset[c]]);
                }
            }
            at += element.count * record;
            continue;
        }
        // Lists: one record at a time, each at least its counts and scalars long.
        const std::size_t smallest = element.smallestRecordSize();
        // A first bound, which stops a large count before the loop starts; the real lengths are
        // checked value by value below.
        if (smallest != 0 && element.count > left / smallest)
            return detail::errorAtByte(file, at, claimsMore(element, left));
        for (std::uint64_t r = 0; r < element.count; ++r) {
            for (const Property& p : element.properties) {
                // A scalar has no length field: countSize 0 passes the next check and items stays
                // 1.
                const std::size_t countSize = p.isList ? sizeOf(p.countType) : 0;
                if (bytes.size() - at < countSize)
                    return detail::errorAtByte(file, at, claimsMore(element, bytes.size() - at));
                std::uint64_t items = 1;
                if (p.isList) {
                    const double count = loadScalar(p.countType, bytes.data() + at);
                    if (count < 0)
                        return detail::errorAtByte(
                            file, at, "element " + element.name + ": a negative list length");
                    // At most 4294967295, from a uint32 length, which the double held exactly.
                    items = static_cast<std::uint64_t>(count);
                    at += countSize;
                }
                const std::size_t size = sizeOf(p.type);
                // Division again avoids overflow: 10 bytes left hold two 4-byte items, so a length
                // of 3 fails. An empty list passes and moves at by its length field alone.
                if (items > (bytes.size() - at) / size)
                    return detail::errorAtByte(file, at, claimsMore(element, bytes.size() - at));
                if (e == layout.element && !p.isList) {
                    // A vertex element with lists: rare, read a value at a time.
                    for (int c = 0; c < 3; ++c) {
                        // p refers into element.properties, so equal addresses mean equal indices.
                        // Values are appended in file order here and rearranged after the last
                        // record.
                        if (&p == &element.properties[layout.coordinate[c]]) {
                            const double value = loadScalar(p.type, bytes.data() + at);
                            if (!std::isfinite(value))
                                return detail::errorAtByte(file, at,
                                                           "vertex " + std::to_string(r) + ": " +
                                                               coordinateNames[c] +
                                                               " is not finite");
                            cloud.xyz.push_back(value);
                        }
                        // The index is tested first because it is -1 where the vertex has no
                        // colours, and using that would index outside the vector.
                        if (layout.colour[c] >= 0 && &p == &element.properties[layout.colour[c]])
                            cloud.rgb.push_back(static_cast<std::uint8_t>(bytes[at]));
                    }
                }
                at += items * size;
            }
        }
        if (e == layout.element) {
            // Properties in file order may not be x, y, z: put each vertex in order.
            std::vector<double> ordered(cloud.xyz.size());
            std::vector<std::uint8_t> rgbOrdered(cloud.rgb.size());
            // rank[c] counts the coordinates stored before c, which is its place among the three
            // values appended for a vertex. With coordinate {5, 1, 3} the file holds y, z, x and
            // rank is {2, 0, 1}, so x is taken from the third value. Absent colours leave rgbRank
            // at 0, and it goes unused as rgbOrdered is empty then.
            std::array<int, 3> rank{}, rgbRank{};
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 3; ++d) {
                    if (layout.coordinate[d] < layout.coordinate[c]) ++rank[c];
                    if (layout.colour[d] < layout.colour[c]) ++rgbRank[c];
                }
            for (std::size_t v = 0; v < cloud.size(); ++v)
                for (int c = 0; c < 3; ++c) {
                    ordered[3 * v + c] = cloud.xyz[3 * v + rank[c]];
                    if (!rgbOrdered.empty()) rgbOrdered[3 * v + c] = cloud.rgb[3 * v + rgbRank[c]];
                }
            cloud.xyz = std::move(ordered);
            cloud.rgb = std::move(rgbOrdered);
        }
    }
    // The elements must account for the bytes exactly, so a rest means the header does not
    // describe the data.
    if (at != bytes.size())
        return detail::errorAtByte(
            file, at, std::to_string(bytes.size() - at) + " bytes after the last element");
    return cloud;
}

// The whitespace-separated values of ascii data, with the line of each.
class Tokens {
  public:
    // line is the number of the line that begin is on, hence header.lines + 1 from parseAscii.
    Tokens(std::string_view bytes, std::size_t begin, std::uint64_t line)
        : bytes_(bytes), at_(begin), line_(line) {}

    // The next value, or empty at the end.
    std::string_view next() {
        // Newlines are counted as they are skipped ahead of a token, so after next() line() is the
        // line of the token just returned. Otherwise a newline is like a space: a record may span
        // lines or share one.
        while (at_ < bytes_.size() && isSpace(bytes_[at_])) {
            if (bytes_[at_] == '\n') ++line_;
            ++at_;
        }
        const std::size_t begin = at_;
        while (at_ < bytes_.size() && !isSpace(bytes_[at_])) ++at_;
        return bytes_.substr(begin, at_ - begin);
    }
    std::uint64_t line() const { return line_; }
    std::size_t bytesLeft() const { return bytes_.size() - at_; }
    // The most values the rest can hold: each is a byte and a space, but the last.
    std::uint64_t mostValuesLeft() const { return (bytesLeft() + 1) / 2; }

  private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::string_view bytes_;
    std::size_t at_;
    std::uint64_t line_;
};

// The value of a token of this type; nothing when it is not one.
std::optional<double> asciiValue(std::string_view token, PlyType type) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (isFloating(type)) {
        double value = 0.0;
        // Parsed as float, not double, so the value is the one a binary float property would hold,
        // and a number beyond float's range, such as 1e39, is refused. from_chars also takes inf
        // and nan, so parseAscii tests coordinates for being finite.
        if (type == PlyType::float32) {
            float f = 0.0f;
            const auto [end, error] = std::from_chars(first, last, f);
            if (error != std::errc() || end != last) return std::nullopt;
            value = f;
        } else {
            const auto [end, error] = std::from_chars(first, last, value);
            if (error != std::errc() || end != last) return std::nullopt;
        }
        return value;
    }
    // Integers are read into 64 bits and then held to their own type's range. "3.0" fails, as
    // from_chars stops at the point and end differs from last.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    const std::size_t bits = 8 * sizeOf(type);
    const bool isSigned = type == PlyType::int8 || type == PlyType::int16 || type == PlyType::int32;
    // Eight bits give -128 to 127 signed and 0 to 255 unsigned. For uint32 high is 4294967295,
    // which still fits the signed 64-bit type.
    const std::int64_t low = isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
    const std::int64_t high =
        isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
    if (value < low || value > high) return std::nullopt;
    return static_cast<double>(value);
}

// Reads a token for each value, including those it does not keep, because only reading them brings
// the tokens to the next element. Unlike parseBinary it gathers each vertex by coordinate index
// before appending it, so the result needs no rearranging.
Result<PlyPointCloud> parseAscii(std::string_view bytes, std::string_view file,
                                 const Header& header, const VertexLayout& layout) {
    PlyPointCloud cloud;
    Tokens tokens(bytes, header.dataBegin, header.lines + 1);
    const bool colours = layout.colour[0] >= 0;
    for (std::size_t e = 0; e < header.elements.size(); ++e) {
        const Element& element = header.elements[e];
        // Such an element has no tokens however large its count, so it must skip the check that
        // expects a value a record. This also keeps the division below from dividing by zero.
        if (element.properties.empty()) continue;
        // A record is a value at least.
        if (element.count > tokens.mostValuesLeft())
            return detail::errorAtLine(file, element.line,
                                       "element " + element.name + " of " +
                                           std::to_string(element.count) +
                                           " claims more than the " +
                                           std::to_string(tokens.bytesLeft()) + " bytes left hold");
        const bool isVertex = e == layout.element;
        if (isVertex) {
            // A vertex has a value a property: no more vertices are reserved than that allows.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
                element.count, tokens.mostValuesLeft() / element.properties.size()));
            cloud.xyz.reserve(3 * n);
            if (colours) cloud.rgb.reserve(3 * n);
        }
        for (std::uint64_t r = 0; r < element.count; ++r) {
            std::array<double, 3> xyz{};
            std::array<std::uint8_t, 3> rgb{};
            for (std::size_t i = 0; i < element.properties.size(); ++i) {
                const Property& p = element.properties[i];
                // Takes one token a call, for a list's length as well as for an item; what names
                // the value in the message.
                const auto value = [&](PlyType type, const std::string& what) -> Result<double> {
                    const std::string_view token = tokens.next();
                    if (token.empty())
                        return detail::errorAtLine(file, tokens.line(),
                                                   "the data ends inside element " + element.name +
                                                       " " + std::to_string(r));
                    const auto v = asciiValue(token, type);
                    if (!v)
                        return detail::errorAtLine(file, tokens.line(),
                                                   element.name + " " + std::to_string(r) + ": " +
                                                       what + " '" + std::string(token) +
                                                       "' is not a number of its type");
                    return *v;
                };
                std::uint64_t items = 1;
                if (p.isList) {
                    const auto count = value(p.countType, p.name + " length");
                    if (!count) return count.error();
                    const std::string where =
                        element.name + " " + std::to_string(r) + ": " + p.name + " length ";
                    if (count.value() < 0)
                        return detail::errorAtLine(
                            file, tokens.line(),
                            where + std::to_string(static_cast<std::int64_t>(count.value())) +
                                " is negative");
                    items = static_cast<std::uint64_t>(count.value());
                    if (items > tokens.mostValuesLeft())
                        return detail::errorAtLine(
                            file, tokens.line(),
                            where + std::to_string(items) + " claims more than the " +
                                std::to_string(tokens.bytesLeft()) + " bytes left hold");
                }
                for (std::uint64_t k = 0; k < items; ++k) {
                    const auto v = value(p.type, p.name);
                    if (!v) return v.error();
                    // Values that are not kept have still been read and checked against their type
                    // by now.
                    if (!isVertex || p.isList) continue;
                    for (int c = 0; c < 3; ++c) {
                        if (layout.coordinate[c] == static_cast<int>(i)) {
                            if (!std::isfinite(v.value()))
                                return detail::errorAtLine(file, tokens.line(),
                                                           "vertex " + std::to_string(r) + ": " +
                                                               coordinateNames[c] +
                                                               " is not finite");
                            xyz[c] = v.value();
                        }
                        // Fits a byte: vertexLayout requires uchar for colours, and asciiValue
                        // holds the token to 0 to 255.
                        if (layout.colour[c] == static_cast<int>(i))
                            rgb[c] = static_cast<std::uint8_t>(v.value());
                    }
                }
            }
            if (isVertex) {
                cloud.xyz.insert(cloud.xyz.end(), xyz.begin(), xyz.end());
                if (colours) cloud.rgb.insert(cloud.rgb.end(), rgb.begin(), rgb.end());
            }
        }
    }
    // Trailing whitespace is accepted; only a further token is an error.
    if (!tokens.next().empty())
        return detail::errorAtLine(file, tokens.line(), "more data after the last element");
    return cloud;
}

}  // namespace

// Runs header, vertex layout and data in that order, since each step needs the result of the one
// before. file is passed on for messages only. bytes need live no longer than the call, as the
// cloud holds its own values.
Result<PlyPointCloud> parsePly(std::string_view bytes, std::string_view file) {
    if (bytes.empty()) return detail::errorInFile(file, "the file is empty");
    const auto header = parseHeader(bytes, file);
    if (!header) return header.error();
    const auto layout = vertexLayout(header.value(), file);
    if (!layout) return layout.error();
    return header.value().binary ? parseBinary(bytes, file, header.value(), layout.value())
                                 : parseAscii(bytes, file, header.value(), layout.value());
}

// Loads the whole file first and keeps it in bytes while parsePly works on views into it. A
// failure to read and a failure to parse both come back as a FormatError.
Result<PlyPointCloud> readPly(const std::filesystem::path& path) {
    return detail::withinMemory(path, [&]() -> Result<PlyPointCloud> {
        const auto bytes = detail::readWholeFile(path);
        if (!bytes) return bytes.error();
        return parsePly(bytes.value(), path.string());
    });
}

// Builds the header and the records in one string. Coordinates are written as doubles, so those
// that came from a float file keep their value and take 8 bytes each. An empty cloud gives
// "element vertex 0" and no data.
Result<std::string> plyBinary(const PlyPointCloud& cloud) {
    const std::size_t n = cloud.size();
    // rgb is either empty or has three values a point. The copies below take three of each for a
    // vertex without checking again.
    if (cloud.xyz.size() != 3 * n || (!cloud.rgb.empty() && cloud.rgb.size() != 3 * n))
        return detail::errorInFile("",
                                   "a point cloud whose arrays do not hold three values a point");
    const bool colours = cloud.hasColours();
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
                      "\nproperty double x\nproperty double y\nproperty double z\n";
    if (colours) out += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out += "end_header\n";
    // Three doubles are 24 bytes, and three uchars make 27. The property lines above must list the
    // same fields in the same order.
    const std::size_t record = colours ? 27 : 24;
    const std::size_t begin = out.size();
    // Resized before data() is taken, since growing may move the buffer. Ten coloured points add
    // 270 bytes.
    out.resize(begin + n * record);
    char* at = out.data() + begin;
    for (std::size_t v = 0; v < n; ++v, at += record) {
        std::memcpy(at, &cloud.xyz[3 * v], 24);
        if (colours) std::memcpy(at + 24, &cloud.rgb[3 * v], 3);
    }
    return out;
}

Status writePly(const std::filesystem::path& path, const PlyPointCloud& cloud) {
    const auto bytes = plyBinary(cloud);
    // plyBinary knows no path, so its error gets one here, and a refused cloud never reaches the
    // write.
    if (!bytes) {
        FormatError error = bytes.error();
        error.file = path.string();
        return error;
    }
    return detail::writeWholeFile(path, bytes.value());
}

}  // namespace orbitview
