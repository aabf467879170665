#include "ui/widgets/explosion.h"

#include <algorithm>

#include "platform/clock.h"
#include "ui/render/draw.h"
#include "ui/render/surface.h"

namespace quillbrook {
namespace {
// Truncation toward zero, held within int so that a wild clock cannot overflow it.
int trunc_int(double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}
}  // namespace

Explosion::Explosion(Point center_pos) : center(center_pos), start_time(clock::wall_seconds()) {}

bool Explosion::update() {
    const double p = std::min((clock::wall_seconds() - start_time) / duration, 1.0);
    if (p < 0.6) {
        radius = trunc_int(p * 120);
        // Clamped: a clock set back before start_time gives a negative progress.
        color = Rgb{channel(trunc_int(255 * (1 - p * 0.5))), channel(trunc_int(165 + 90 * p)), 0};
    } else {
        alpha = std::max(0, 255 - trunc_int((p - 0.6) / 0.4 * 255));
    }
    return p >= 1.0;
}

void Explosion::draw(SDL_Surface* screen) const {
    if (alpha <= 0 || radius <= 0) return;
    fill_circle(screen, center, radius, color);
    const int glow_radius = static_cast<int>(1.5 * radius);
    AlphaLayer& layer = scratch_layer();
    SDL_Surface* glow = layer.begin(3 * radius, 3 * radius);
    fill_circle(glow, Point{glow_radius, glow_radius}, glow_radius,
                Rgba(255, 255, 100, channel(std::max(0, alpha / 3))));
    layer.blit(screen, Point{static_cast<int>(center.x - 1.5 * radius),
                             static_cast<int>(center.y - 1.5 * radius)});
}

}  // namespace quillbrook
