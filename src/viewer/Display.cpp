/*
 * Draws one frame: sets the GL state from the key toggles, clears, then draws a red sphere at the
 * origin and a smaller green one beside it.
 */
#include <GL/glut.h>
#include <orbitview/viewer/Viewer.h>

namespace orbitview {

void display() {
    // Defaults first, so that a toggle switched off is undone in this frame.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

    if (toggleOn('z')) glDisable(GL_DEPTH_TEST);
    if (toggleOn('f')) glShadeModel(GL_FLAT);
    if (toggleOn('b')) glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    if (!toggleOn('e')) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The push and pop keep the translation below from adding up frame after frame.
    glPushMatrix();
    glColor3f(1.0f, 0.0f, 0.0f);
    glutSolidSphere(1.0, 40, 60);
    glTranslatef(1.5f, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glutSolidSphere(0.3, 40, 60);
    glPopMatrix();

    if (!toggleOn('s')) glutSwapBuffers();
}

}  // namespace orbitview
