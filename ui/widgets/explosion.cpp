#include "ui/widgets/explosion.h"

#include <algorithm>

#include "platform/clock.h"

namespace quillbrook {

Explosion::Explosion(Point center_pos) : center(center_pos), start_time(clock::wall_seconds()) {}

bool Explosion::update() {
    const double p = std::min((clock::wall_seconds() - start_time) / duration, 1.0);
    if (p < 0.6) {
        radius = static_cast<int>(p * 120);
        color = Rgb{static_cast<std::uint8_t>(static_cast<int>(255 * (1 - p * 0.5))),
                    static_cast<std::uint8_t>(static_cast<int>(165 + 90 * p)), 0};
    } else {
        alpha = std::max(0, 255 - static_cast<int>((p - 0.6) / 0.4 * 255));
    }
    return p >= 1.0;
}

}  // namespace quillbrook
