#pragma once
// The palette: the sixteen named colours every part of the window is drawn with.
#include <cstdint>

namespace quillbrook {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

namespace Colors {
inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb BLACK{0, 0, 0};
inline constexpr Rgb GRAY{128, 128, 128};
inline constexpr Rgb RED{255, 0, 0};
inline constexpr Rgb GREEN{0, 255, 0};
inline constexpr Rgb BLUE{0, 0, 255};
inline constexpr Rgb SKY_BLUE{135, 206, 235};
inline constexpr Rgb HOVER{200, 200, 200};
inline constexpr Rgb YELLOW{255, 255, 0};
inline constexpr Rgb ORANGE{255, 165, 0};
inline constexpr Rgb PURPLE{128, 0, 128};
inline constexpr Rgb DARK_BLUE{0, 0, 139};
inline constexpr Rgb LIGHT_BLUE{173, 216, 230};
inline constexpr Rgb SCROLLBAR{100, 100, 100};
inline constexpr Rgb SCROLLBAR_HOVER{120, 120, 120};
inline constexpr Rgb GOLD{255, 215, 0};
}  // namespace Colors

}  // namespace quillbrook
