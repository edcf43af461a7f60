// Feeds arbitrary bytes to the PLY reader, and traps when an accepted file cannot be written
// back, when the written file reads back to other vertices or writes again to other bytes, or
// when the sanitizers see undefined behaviour.
#include <orbitview/camera/formats/PlyPointCloud.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbitview;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = parsePly(bytes, "fuzz.ply");
    if (!read) return 0;
    const PlyPointCloud& cloud = read.value();
    require(cloud.xyz.size() % 3 == 0);
    require(cloud.rgb.empty() || cloud.rgb.size() == cloud.xyz.size());
    const auto written = plyBinary(cloud);
    require(written.ok());
    const auto again = parsePly(written.value(), "written.ply");
    require(again.ok());
    require(again.value() == cloud);
    const auto rewritten = plyBinary(again.value());
    require(rewritten.ok() && rewritten.value() == written.value());
    return 0;
}
