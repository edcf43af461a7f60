#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview::viewer {

// The command line: orbitview [PATH] [--images DIR] [--camera ID] [--point ID]
// [--screenshot FILE.png] [--report FILE.json] [--frames DIR] [--path ID,ID,...] [--between N]
// [--path-style look|orbit],
// with GLUT's own options (-display NAME, -geometry WxH+X+Y, -direct, -indirect, -iconic,
// -gldebug, -sync) passed on to glutInit.
// The size a -geometry value asks for, [=][WxH][{+-}X{+-}Y], when it names one; the position
// is left to GLUT, which reads the same value.
struct WindowGeometry {
    std::optional<int> width, height;
};
std::optional<WindowGeometry> parseGeometry(std::string_view value);

struct Options {
    std::optional<std::filesystem::path> scene;
    std::optional<std::filesystem::path> images;
    std::optional<std::uint32_t> camera;
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::uint64_t> point;           // selected from the start
    std::optional<std::filesystem::path> report;  // with the screenshot, and by `j`
    std::optional<WindowGeometry> geometry;
    // The camera path: --frames DIR writes it, --path ID,ID,... the images it goes through
    // (all, in the scene's order, by default), --between N frames between two images (10),
    // --path-style look|orbit (look: through the images' cameras).
    std::optional<std::filesystem::path> frames;
    std::vector<std::uint32_t> pathIds;
    int between = 10;
    bool pathOrbit = false;
    std::vector<char*> glutArguments;  // argv[0] first
    std::string error;                 // set when the command line is wrong

    bool valid() const { return error.empty(); }
};

Options parseOptions(int argc, char** argv);

}  // namespace orbitview::viewer
