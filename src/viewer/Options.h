#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbitview::viewer {

// The command line: orbitview [PATH] [--images DIR] [--camera ID] [--point ID]
// [--screenshot FILE.png] [--report FILE.json],
// with GLUT's own options (-display NAME, -geometry WxH+X+Y, -direct, -indirect, -iconic,
// -gldebug, -sync) passed on to glutInit.
struct Options {
    std::optional<std::filesystem::path> scene;
    std::optional<std::filesystem::path> images;
    std::optional<std::uint32_t> camera;
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::uint64_t> point;           // selected from the start
    std::optional<std::filesystem::path> report;  // with the screenshot, and by `j`
    std::vector<char*> glutArguments;             // argv[0] first
    std::string error;                            // set when the command line is wrong

    bool valid() const { return error.empty(); }
};

Options parseOptions(int argc, char** argv);

}  // namespace orbitview::viewer
