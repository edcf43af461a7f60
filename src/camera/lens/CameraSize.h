#pragma once

#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <type_traits>
#include <variant>

namespace orbitview {

// The image size of any camera of the list: a Camera's fields, a lens camera's accessors.
inline std::int32_t imageWidth(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) -> std::int32_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return c.width;
            else
                return c.width();
        },
        camera);
}

inline std::int32_t imageHeight(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) -> std::int32_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return c.height;
            else
                return c.height();
        },
        camera);
}

}  // namespace orbitview
