#include <orbitview/image/ImageFile.h>

#include <cstdio>

// One image file read by a process of its own, whose exit status and memory a test watches:
// prints the error and exits 0, or prints the image's size and exits 1.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const orbitview::Result<orbitview::Image8> read = orbitview::readImageFile(argv[1]);
    if (read) {
        std::printf("read %d by %d\n", read.value().width, read.value().height);
        return 1;
    }
    std::printf("%s\n", read.error().describe().c_str());
    return 0;
}
