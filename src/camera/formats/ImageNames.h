#pragma once

#include <string>
#include <string_view>

namespace orbitview {

// Why a name read from a file (an image's name in a sparse model, a frame's file_path) cannot
// name a file under the folder it is relative to; empty when it can. A name can when it is
// relative and stays inside its folder by its text alone: not empty, no NUL, no root name or
// root directory, no ".." component at all (even one that would come back inside, such as
// a/../b.png: "a" may be a link to elsewhere, so only the file system could say where it
// leads), and its last component a file's rather than "." or a trailing "/". Subfolders
// (sub/img.png, ./img.png) are fine.
std::string imageNameFault(std::string_view name);

// The name for a message, in double quotes, a NUL written as \0.
std::string quotedImageName(std::string_view name);

}  // namespace orbitview
