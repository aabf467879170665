#pragma once
// The achievements screen: title, unlocked counter, one line per achievement,
// four lifetime statistics and Back. Read-only: it shows the store afresh on
// every frame, so a new unlock shows on the next one.
#include <SDL.h>

#include "ui/style/fonts.h"
#include "core/achievement_manager.h"
#include "ui/widgets/button.h"
#include "ui/widgets/layout.h"

namespace quillbrook {

class AchievementsUI {
  public:
    AchievementsUI(int screen_width, int screen_height, AchievementManager& achievement_manager);

    void draw(SDL_Surface* screen, const FontTable& fonts);

    int screen_width;
    int screen_height;
    AchievementManager& manager;
    LayoutManager layout;
    Button back_btn;

  private:
    DefaultFonts default_fonts_;
};

}  // namespace quillbrook
