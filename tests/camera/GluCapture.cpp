// The test binary exports these GL entry points, so GLU's calls reach them
// first; each records the matrix and forwards the call to the real GL.
#include "GluCapture.h"

#include <GL/gl.h>
#include <dlfcn.h>

namespace orbitview::test {
namespace {

// One capture state for the whole process, shared by the GL hooks below and by every GluCapture
// object, so only one capture may be open at a time.
bool capturing = false;
int capturedCalls = 0;
std::array<double, 16> captured;

void resetCapture() {
    captured = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    capturedCalls = 0;
}

// captured := captured * m, both column-major, as glMultMatrix does.
void multiply(const std::array<double, 16>& m) {
    // Built apart, because captured is still read until the last element is done.
    std::array<double, 16> product;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum = sum + captured[4 * k + row] * m[4 * col + k];
            product[4 * col + row] = sum;
        }
    }
    captured = product;
    ++capturedCalls;
}

template <typename Function>
Function realGL(const char* name) {
    // RTLD_NEXT searches after this binary; a default lookup would find the hook itself, which
    // would then call itself without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

GluCapture::GluCapture() {
    // Reset before recording starts, so each capture begins at the identity with no calls counted.
    resetCapture();
    capturing = true;
}
GluCapture::~GluCapture() { capturing = false; }
// A reference to the shared array, which the next capture resets; copy it to keep the values.
const std::array<double, 16>& GluCapture::matrix() const { return captured; }
int GluCapture::calls() const { return capturedCalls; }

}  // namespace orbitview::test

using orbitview::test::capturing;
using orbitview::test::multiply;
using orbitview::test::realGL;

extern "C" {

void glMultMatrixd(const GLdouble* m) {
    if (capturing) {
        std::array<double, 16> copy;
        for (int i = 0; i < 16; ++i) copy[i] = m[i];
        multiply(copy);
    }
    // Looked up on the first call and kept for later ones.
    static const auto real = realGL<void (*)(const GLdouble*)>("glMultMatrixd");
    real(m);
}

void glMultMatrixf(const GLfloat* m) {
    if (capturing) {
        std::array<double, 16> copy;
        // Each float widens to double without loss.
        for (int i = 0; i < 16; ++i) copy[i] = m[i];
        multiply(copy);
    }
    static const auto real = realGL<void (*)(const GLfloat*)>("glMultMatrixf");
    real(m);
}

void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    // The offsets go to elements 12 to 14, the fourth column.
    if (capturing) multiply({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    static const auto real = realGL<void (*)(GLdouble, GLdouble, GLdouble)>("glTranslated");
    real(x, y, z);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    if (capturing) multiply({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    static const auto real = realGL<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef");
    real(x, y, z);
}

}  // extern "C"
