// Reads the sparse model of the folder given, as a program that opens a model does: prints
// the error and exits with 1 when the model is refused, 0 when it is read. Any other end (an
// exception escaping, a signal) is a fault of the reader.
#include <orbitview/camera/formats/ColmapFolder.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto model = orbitview::readColmapModel(argv[1]);
    if (model) return 0;
    std::fputs(model.error().describe().c_str(), stdout);
    return 1;
}
