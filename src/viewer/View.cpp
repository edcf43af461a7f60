/*
 * Loads the perspective, the camera, one light and a white material into fixed-function GL.
 * reshape sets the projection and then calls updateView, which rebuilds the rest from the
 * process-wide view state and asks for a redraw.
 */
#include <GL/glut.h>
#include <orbitview/viewer/Viewer.h>

namespace orbitview {

void reshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    gluPerspective(70.0, aspect, 0.001, 100000.0);
    // updateView loads into whichever matrix is current, so without this it would overwrite the
    // projection just set.
    glMatrixMode(GL_MODELVIEW);
    updateView();
}

void updateView() {
    const Vec3 eye = viewTarget + viewDistance * viewFrame.back();
    const Vec3& up = viewFrame.up();
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, viewTarget.x, viewTarget.y, viewTarget.z, up.x, up.y, up.z);

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Loaded after the look-at, so the light direction is fixed in the world.
    const Vec3 light = Vec3(0.1, 1, -0.3).normalized();
    // The last component of 0 makes this a direction, not a position.
    const GLfloat lightPosition[4] = {static_cast<GLfloat>(light.x), static_cast<GLfloat>(light.y),
                                      static_cast<GLfloat>(light.z), 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);

    const GLfloat colour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat shininess = toggleOn('s') ? 100.0f : 50.0f;
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
    // From here the current colour replaces the ambient and diffuse white, while the highlights
    // stay white.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);

    glutPostRedisplay();
}

}  // namespace orbitview
