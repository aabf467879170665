#pragma once
// The main menu: title, author line and a centred column of six entries. It
// keeps the keyboard selection; the controller hit-tests the buttons itself and
// the keyboard layer moves the selection with navigate().
#include <SDL.h>

#include <map>
#include <string>
#include <vector>

#include "ui/style/fonts.h"
#include "ui/widgets/button.h"
#include "ui/widgets/layout.h"

namespace quillbrook {

class MenuUI {
  public:
    MenuUI(int screen_width, int screen_height);

    // Builds the six buttons of the column. Called once, by the constructor.
    void _create_buttons();
    // Paints the whole screen; refreshes hover from the pointer and the blue
    // focus frame from selected_index.
    void draw(SDL_Surface* screen, const FontTable& fonts);
    // Moves the selection, wrapping at both ends.
    void navigate(int direction);
    // The key of the selected entry.
    const std::string& get_selected() const;

    int screen_width;
    int screen_height;
    // Menu key -> its button; look buttons up through `order` for the column order.
    std::map<std::string, Button, std::less<>> buttons;
    // The keys top to bottom; also the keyboard order.
    std::vector<std::string> order{"start", "endless", "achievements", "settings", "about", "exit"};
    int selected_index = 0;
    LayoutManager layout;

  private:
    DefaultFonts default_fonts_;
};

}  // namespace quillbrook
