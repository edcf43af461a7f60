// The smallest program that shows the viewer's scene. With six numbers after
// the GLUT options, eye x y z and up x y z, it shows the scene from there.
#include <GL/glut.h>

#include <cstdlib>

#include "MinimalScene.h"

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    if (argc == 7) {
        for (int i = 0; i < 3; ++i) {
            minimal::eye[i] = std::strtod(argv[1 + i], nullptr);
            minimal::up[i] = std::strtod(argv[4 + i], nullptr);
        }
    }
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1000, 700);
    glutCreateWindow(argv[0]);
    glutDisplayFunc(minimal::display);
    glutReshapeFunc(minimal::reshape);
    glutMainLoop();
    return 0;
}
