/*
 * Draws two lit spheres, with the work split between two GLUT callbacks. reshape sets the
 * projection, view and light, and leaves the view in the modelview matrix. display draws on top of
 * that matrix, so reshape must have run first, and a new eye or up takes effect only at the next
 * reshape.
 */
#include "MinimalScene.h"

#include <GL/glut.h>

namespace minimal {

double eye[3] = {0.0, 0.0, 5.0};
double up[3] = {0.0, 1.0, 0.0};

void reshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70.0, static_cast<double>(width) / static_cast<double>(height), 0.001, 100000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], 0.0, 0.0, 0.0, up[0], up[1], up[2]);

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // (0.1, 1, -0.3) normalised, as floats.
    const GLfloat lightPosition[4] = {0.0953462571f, 0.953462601f, -0.286038786f, 0.0f};
    // GL transforms the position by the current modelview matrix, so this must follow gluLookAt to
    // keep the light fixed in the world. The last component, 0, makes it directional.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    const GLfloat colour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat shininess = 50.0f;
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    glutPostRedisplay();
}

void display() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Saves reshape's view; otherwise the 1.5 shift would add up from frame to frame.
    glPushMatrix();
    glColor3f(1.0f, 0.0f, 0.0f);
    glutSolidSphere(1.0, 40, 60);
    glTranslatef(1.5f, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glutSolidSphere(0.3, 40, 60);
    glPopMatrix();

    glutSwapBuffers();
}

}  // namespace minimal
