#pragma once

// The viewer's scene as the shortest program that draws it would: the same
// GL, GLU and GLUT calls as the viewer's reshape and display, with the values
// written in place of the viewer's state.
namespace minimal {

// The eye, looking at the origin, and the up direction: the start view
// unless changed before the first reshape.
extern double eye[3];
extern double up[3];

void reshape(int width, int height);
void display();

}  // namespace minimal
