/*
 * Screens image names by their text alone, using std::filesystem's parsing to split them without
 * touching the disk, and quotes them for messages.
 */
#include <orbitview/camera/formats/ImageNames.h>

#include <filesystem>

namespace orbitview {

std::string imageNameFault(std::string_view name) {
    if (name.empty()) return "an empty name";
    if (name.find('\0') != std::string_view::npos) return "a NUL character in the name";
    const std::filesystem::path path{std::string(name)};
    if (path.has_root_name() || path.has_root_directory())
        return "an absolute path, not a name under its folder";
    bool namesFile = false;
    for (const std::filesystem::path& part : path) {
        if (part == "..") return "a \"..\" in the name, which may lead out of its folder";
        // Overwritten on each pass, so the last component decides: "sub/" splits into "sub" and an
        // empty part and so names a folder.
        namesFile = !part.empty() && part != ".";
    }
    if (!namesFile) return "the name of a folder, not of a file";
    return {};
}

std::string quotedImageName(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '\0')
            quoted += "\\0";
        else
            quoted += c;
    }
    return quoted + "\"";
}

}  // namespace orbitview
