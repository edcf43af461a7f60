/*
 * Turns an error into one printable line; a line number wins over a byte offset when both are set.
 */
#include <orbitview/camera/formats/FormatError.h>

namespace orbitview {

std::string FormatError::describe() const {
    if (file.empty()) return message;
    if (line) return file + ":" + std::to_string(*line) + ": " + message;
    if (byteOffset) return file + ": byte " + std::to_string(*byteOffset) + ": " + message;
    return file + ": " + message;
}

}  // namespace orbitview
