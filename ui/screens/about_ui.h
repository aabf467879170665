#pragma once
// The about screen: a five-page beginners' tutorial with numbered page dots,
// Previous and Next buttons, and Back. It keeps only the page shown.
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/style/fonts.h"
#include "ui/widgets/button.h"
#include "ui/widgets/layout.h"

namespace quillbrook {

// One tutorial page; the content's lines are separated by '\n'.
struct TutorialStep {
    std::string title;
    std::string content;
};

// The five pages, in order.
const std::vector<TutorialStep>& tutorial_pages();

class AboutUI {
  public:
    AboutUI(int screen_width, int screen_height);

    // Paints the whole screen for one frame and replaces prev_btn and next_btn.
    void draw(SDL_Surface* screen, const FontTable& fonts);
    // Previous (-1) or next (+1) page, wrapping at both ends; any integer is taken.
    void navigate_step(int direction);

    int screen_width;
    int screen_height;
    LayoutManager layout;
    Button back_btn;
    std::vector<TutorialStep> tutorial_steps;
    int current_step = 0;
    // Absent until the first draw; every draw builds them anew.
    std::optional<Button> prev_btn;
    std::optional<Button> next_btn;

  private:
    DefaultFonts default_fonts_;
};

}  // namespace quillbrook
