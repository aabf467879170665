#pragma once
// The burst shown where cards leave the table; timed by the wall clock
// (platform/clock.h), so it lasts half a second whatever the frame rate: a core
// that grows from orange towards yellow, then fades under a light-yellow glow.
#include <SDL.h>

#include "ui/style/palette.h"
#include "ui/render/rect.h"

namespace quillbrook {

class Explosion {
  public:
    explicit Explosion(Point center_pos);

    // Recomputes radius, colour and alpha from the time elapsed; true once over.
    // Holders call it once per frame before drawing and drop the burst on true.
    bool update();
    // The opaque core and the translucent glow 1.5 times its radius, while both
    // alpha and radius are above 0. Changes no field.
    void draw(SDL_Surface* screen) const;

    Point center;
    int radius = 0;
    Rgb color = Colors::ORANGE;
    int alpha = 255;
    double start_time;
    double duration = 0.5;
};

}  // namespace quillbrook
