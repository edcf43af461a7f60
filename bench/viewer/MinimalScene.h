#pragma once

// The viewer's scene as the shortest program that draws it would: the same
// GL, GLU and GLUT calls as the viewer's reshape and display at the start
// view, with the values written in place of the viewer's state.
namespace minimal {

void reshape(int width, int height);
void display();

}  // namespace minimal
