#pragma once
// The burst shown where cards leave the table; timed by the wall clock.
#include "app/palette.h"
#include "ui/render/rect.h"

namespace quillbrook {

class Explosion {
public:
    explicit Explosion(Point center_pos);

    // Recomputes radius, colour and alpha from the time elapsed; true once over.
    bool update();

    Point center;
    int radius = 0;
    Rgb color = Colors::ORANGE;
    int alpha = 255;
    double start_time;
    double duration = 0.5;
};

}  // namespace quillbrook
