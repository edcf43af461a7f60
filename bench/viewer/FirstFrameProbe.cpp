// Preloaded into a GLUT program: when the first frame has been swapped and
// finished, the process ends, so that its parent sees the time from start to
// first frame as the process's lifetime and its peak memory in its rusage.
#include <GL/gl.h>
#include <dlfcn.h>
#include <unistd.h>

extern "C" void glutSwapBuffers() {
    using Swap = void (*)();
    const auto swap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    if (swap != nullptr) swap();
    glFinish();
    _exit(0);
}
