// The smallest program that shows the viewer's scene: what the viewer's start
// up, frame and memory are measured against.
#include <GL/glut.h>

#include "MinimalScene.h"

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1000, 700);
    glutCreateWindow(argv[0]);
    glutDisplayFunc(minimal::display);
    glutReshapeFunc(minimal::reshape);
    glutMainLoop();
    return 0;
}
