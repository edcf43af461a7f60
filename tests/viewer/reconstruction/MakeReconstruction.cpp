// Writes the synthetic reconstruction: make_reconstruction FOLDER POINTS [--text] [--no-images]
// [--tracks STRIDE] [--ply FILE] [--ring N pinhole|opencv]. FOLDER gets a sparse model (binary
// unless --text), with the keypoints and tracks of every STRIDE-th point when asked; --ply writes
// the cloud alone as a binary PLY file instead; --ring adds N images of one more camera of that
// model, on a ring around the cloud looking at its centre (before the tracks are made).
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/PlyPointCloud.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SyntheticReconstruction.h"
#include "SyntheticTracks.h"

int main(int argc, char** argv) {
    using namespace orbitview;
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s FOLDER POINTS [--text] [--no-images] [--tracks STRIDE] [--ply FILE] "
            "[--ring N pinhole|opencv]\n",
            argv[0]);
        return 2;
    }
    bool text = false, images = true;
    const char* ply = nullptr;
    std::size_t tracks = 0;
    std::uint32_t ring = 0;
    bool ringOpencv = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--text") text = true;
        if (a == "--no-images") images = false;
        if (a == "--ply" && i + 1 < argc) ply = argv[++i];
        if (a == "--tracks" && i + 1 < argc) tracks = std::strtoull(argv[++i], nullptr, 10);
        if (a == "--ring" && i + 2 < argc) {
            ring = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            ringOpencv = std::string(argv[++i]) == "opencv";
        }
    }
    ColmapModel model = test::syntheticReconstruction(std::strtoull(argv[2], nullptr, 10), images);
    if (ring > 0) test::addRing(model, ring, ringOpencv);
    if (tracks > 0) test::addTracks(model, tracks);
    if (ply) {
        const Status written = writePly(ply, PlyPointCloud{model.points.xyz, model.points.rgb});
        if (!written) std::fprintf(stderr, "%s\n", written.error().describe().c_str());
        return written ? 0 : 1;
    }
    std::filesystem::create_directories(argv[1]);
    const Status written =
        writeColmapModel(argv[1], model, text ? ColmapForm::text : ColmapForm::binary);
    if (!written) std::fprintf(stderr, "%s\n", written.error().describe().c_str());
    return written ? 0 : 1;
}
