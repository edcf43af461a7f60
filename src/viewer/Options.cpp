/*
 * Turns the command line into an Options value in one pass over the arguments, then checks which
 * options go together. GLUT's options are collected for glutInit, and the window geometry is also
 * read here. Nothing is thrown or printed for a bad argument: the first problem found is kept as
 * the error text, and fields may still have been filled in, so callers must check valid() before
 * using them.
 */
#include <orbitview/viewer/Options.h>

#include <charconv>
#include <string_view>

namespace orbitview::viewer {

namespace {

bool isGlutOption(std::string_view a, bool& takesValue) {
    // Set on both outcomes, so the caller can read it whatever is returned.
    takesValue = a == "-display" || a == "-geometry";
    return takesValue || a == "-direct" || a == "-indirect" || a == "-iconic" || a == "-gldebug" ||
           a == "-sync";
}

// Digits, at least one, as a number of at most five digits.
bool readNumber(std::string_view& rest, int& out) {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    // Five digits cannot overflow an int. On this return rest is left as it was.
    if (n == 0 || n > 5) return false;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + n, out);
    rest.remove_prefix(n);
    return error == std::errc();
}

}  // namespace

// Reads the value from the front, dropping each part once it is understood. "800x600+10+20" gives
// 800 by 600 and then passes over both offsets; "+10+20" is valid too but leaves width and height
// unset.
std::optional<WindowGeometry> parseGeometry(std::string_view value) {
    constexpr int largest = 16384;  // what GL's renderers draw into, at most
    WindowGeometry g;
    if (value.starts_with('=')) value.remove_prefix(1);
    if (!value.empty() && value[0] != '+' && value[0] != '-') {
        int w = 0, h = 0;
        if (!readNumber(value, w) || value.empty() || (value[0] != 'x' && value[0] != 'X'))
            return std::nullopt;
        value.remove_prefix(1);
        if (!readNumber(value, h) || w < 1 || h < 1 || w > largest || h > largest)
            return std::nullopt;
        g.width = w;
        g.height = h;
    }
    // A size alone is complete. An empty value, or just "=", has named nothing and is refused.
    if (value.empty()) return g.width ? std::optional(g) : std::nullopt;
    // Offsets come in pairs, so "800x600+10" fails on the second turn. Their numbers are checked
    // for form and then dropped.
    for (int offset = 0; offset < 2; ++offset) {
        int ignored = 0;
        if (value.empty() || (value[0] != '+' && value[0] != '-')) return std::nullopt;
        value.remove_prefix(1);
        if (!readNumber(value, ignored)) return std::nullopt;
    }
    if (!value.empty()) return std::nullopt;
    return g;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    // The pointers stored here are argv's own, not copies, so argv must outlive the Options.
    if (argc >= 1 && argv != nullptr && argv[0] != nullptr) o.glutArguments.push_back(argv[0]);
    const auto fail = [&](std::string message) {
        // Later messages are dropped, so the user sees the first mistake and not one that follows
        // from it.
        if (o.error.empty()) o.error = std::move(message);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Only the presence of a next argument is checked: one that starts with a dash is still
        // taken as the value.
        const bool hasValue = i + 1 < argc;
        bool glutValue = false;
        if (isGlutOption(a, glutValue)) {
            if (glutValue && !hasValue) {
                fail(std::string(a) + " needs a value");
                break;
            }
            o.glutArguments.push_back(argv[i]);
            if (!glutValue) continue;
            // Moving i on here keeps the value from being read as an option or a scene on the next
            // turn.
            o.glutArguments.push_back(argv[++i]);
            if (a == "-geometry") {
                o.geometry = parseGeometry(argv[i]);
                if (!o.geometry)
                    fail("-geometry takes WxH, WxH+X+Y or +X+Y (a size from 1 to 16384), not '" +
                         std::string(argv[i]) + "'");
            }
        } else if (a == "--frames" || a == "--path" || a == "--between" || a == "--path-style") {
            if (!hasValue) {
                fail(std::string(a) + " needs a value");
                break;
            }
            const std::string_view value = argv[++i];
            if (a == "--frames") o.frames = value;
            if (a == "--path-style") {
                if (value != "look" && value != "orbit")
                    fail("--path-style takes look or orbit, not '" + std::string(value) + "'");
                o.pathOrbit = value == "orbit";
            }
            if (a == "--between") {
                // The end must be the value's end, or "12x" would pass as 12. A minus sign parses
                // for an int, hence the separate test for negative numbers.
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), o.between);
                if (error != std::errc() || end != value.data() + value.size() || o.between < 0 ||
                    o.between > 100000)
                    fail("--between takes a number of frames from 0 to 100000, not '" +
                         std::string(value) + "'");
            }
            if (a == "--path") {
                // A second --path replaces the first instead of adding to it.
                o.pathIds.clear();
                std::string_view rest = value;
                // For "3,7" the first turn reads 3 with used = 1, finds the comma and drops two
                // characters; the second reads 7 and ends the list. An empty item, as in "3,," or
                // after a trailing comma, has no digits and fails.
                while (true) {
                    std::uint32_t id = 0;
                    const auto [end, error] =
                        std::from_chars(rest.data(), rest.data() + rest.size(), id);
                    const std::size_t used = static_cast<std::size_t>(end - rest.data());
                    if (error != std::errc() || (used < rest.size() && rest[used] != ',')) {
                        fail("--path takes image ids separated by commas, not '" +
                             std::string(value) + "'");
                        break;
                    }
                    o.pathIds.push_back(id);
                    if (used == rest.size()) break;
                    rest.remove_prefix(used + 1);
                }
            }
        } else if (a == "--images" || a == "--screenshot" || a == "--camera" || a == "--point" ||
                   a == "--report") {
            if (!hasValue) {
                fail(std::string(a) + " needs a value");
                break;
            }
            const std::string_view value = argv[++i];
            if (a == "--images") o.images = value;
            if (a == "--screenshot") o.screenshot = value;
            if (a == "--report") o.report = value;
            if (a == "--point") {
                std::uint64_t id = 0;
                // An unsigned parse takes no minus sign, and a number too large for the type comes
                // back as an error, so both are refused.
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), id);
                if (error != std::errc() || end != value.data() + value.size())
                    fail("--point takes a point id, not '" + std::string(value) + "'");
                o.point = id;
            }
            if (a == "--camera") {
                std::uint32_t id = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), id);
                if (error != std::errc() || end != value.data() + value.size())
                    fail("--camera takes an image id, not '" + std::string(value) + "'");
                o.camera = id;
            }
        } else if (a.starts_with("-") && a.size() > 1) {
            // A lone "-" does not come here; it is taken as a scene path.
            fail("unknown option " + std::string(a));
        } else if (o.scene) {
            fail("one scene at a time: " + std::string(a) + " after " + o.scene->string());
        } else {
            o.scene = a;
        }
    }
    // Checked after the loop so that the scene may stand before or after the options that need it.
    if (!o.scene && (o.images || o.camera || o.screenshot || o.point || o.report || o.frames))
        fail("--images, --camera, --point, --screenshot, --report and --frames need a scene PATH");
    if (o.frames && o.screenshot) fail("--frames or --screenshot, not both");
    return o;
}

}  // namespace orbitview::viewer
