#pragma once
// The pop-up that announces a newly unlocked achievement near the top-right
// corner: it slides in from beyond the right edge in 0.3 s, stays 3 s and slides
// out again. The controller calls update(dt) every frame with the seconds since
// the previous one, show() for the next waiting achievement once `state` is
// "hidden" again, and draw() after the current screen. The keyboard layer reads
// state, title and description. The trophy comes from the bundled symbol face.
#include <SDL.h>

#include <string>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "platform/random.h"
#include "ui/render/draw.h"

namespace quillbrook {

class AchievementNotice {
  public:
    AchievementNotice(int screen_width, int screen_height, Rng& rng = default_rng());

    // Starts (or restarts) the pop-up with these texts and a random icon colour.
    void show(std::string title, std::string description);
    // Advances the slide or the hold; at most one change of state per call.
    void update(double dt);
    // Draws the card in its present phase and sets x; nothing while "hidden".
    // Title and description use the roles "button_small" and "small", else the
    // default face at 24 and 18.
    void draw(SDL_Surface* screen, const FontTable& fonts);

    int screen_width;
    int screen_height;
    int width = 400;
    int height = 100;
    int x;
    int y = 20;
    std::string state = "hidden";  // "hidden", "sliding_in", "showing" or "sliding_out"
    double slide_progress = 0.0;
    double slide_duration = 0.3;
    double show_duration = 3.0;
    double show_timer = 0.0;
    std::string title;
    std::string description;
    Rgb icon_color = Colors::GOLD;

  private:
    // The trophy's face: the bundled symbol face (the default face has no
    // trophy), else the default face.
    const Font& trophy_font();

    Rng* rng_;
    DefaultFonts fonts_;
    Font trophy_font_;
    bool trophy_font_tried_ = false;
    AlphaLayer card_;
};

}  // namespace quillbrook
