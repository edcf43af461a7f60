/*
 * Picks the window's title, with a fixed name as the fallback.
 */
#include <orbitview/viewer/Viewer.h>

namespace orbitview {

const char* windowTitle(int argc, char** argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) return "orbitview";
    return argv[0];
}

}  // namespace orbitview
