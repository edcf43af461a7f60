#include <orbitview/viewer/Options.h>

#include <charconv>
#include <string_view>

namespace orbitview::viewer {

namespace {

bool isGlutOption(std::string_view a, bool& takesValue) {
    takesValue = a == "-display" || a == "-geometry";
    return takesValue || a == "-direct" || a == "-indirect" || a == "-iconic" || a == "-gldebug" ||
           a == "-sync";
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options o;
    if (argc >= 1 && argv != nullptr && argv[0] != nullptr) o.glutArguments.push_back(argv[0]);
    const auto fail = [&](std::string message) {
        if (o.error.empty()) o.error = std::move(message);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        bool glutValue = false;
        if (isGlutOption(a, glutValue)) {
            o.glutArguments.push_back(argv[i]);
            if (glutValue && hasValue) o.glutArguments.push_back(argv[++i]);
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
            fail("unknown option " + std::string(a));
        } else if (o.scene) {
            fail("one scene at a time: " + std::string(a) + " after " + o.scene->string());
        } else {
            o.scene = a;
        }
    }
    if (!o.scene && (o.images || o.camera || o.screenshot || o.point || o.report))
        fail("--images, --camera, --point, --screenshot and --report need a scene PATH");
    return o;
}

}  // namespace orbitview::viewer
