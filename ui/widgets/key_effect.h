#pragma once
// The full-window overlay shown while KEY can be used: a pulsing yellow tint,
// glowing bars along the window edges, particles drifting in from the edges,
// three translucent discs at the centre and, near the top of each pulse, the
// words "KEY READY!" in changing colours.
//
// The pulse and the particle motion advance once per call (per drawn frame);
// particle spawning and the text's size and colour follow the wall clock
// (platform/clock.h). The random source is injectable for tests.
#include <SDL.h>

#include <array>
#include <optional>
#include <vector>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "platform/random.h"
#include "ui/render/draw.h"
#include "ui/render/surface.h"
#include "ui/render/text_cache.h"

namespace quillbrook {

// One particle: position and velocity in window pixels (per drawn frame).
struct KeyParticle {
    double x = 0, y = 0;
    double dx = 0, dy = 0;
    double size = 2;  // radius
    Rgb color;
    double lifetime = 1.0;
    int alpha = 255;
};

class KeyEffect {
  public:
    KeyEffect(int screen_width, int screen_height, Rng& rng = default_rng());

    // Runs the effect and restarts the pulse from the bottom; keeps the particles.
    void activate();
    // Stops the effect and removes every particle.
    void deactivate();
    // One step while active: pulse between 0.3 and 1.0, at most one new particle
    // when more than particle_interval seconds passed, and every particle aged.
    void update();
    // Draws the overlay and moves every particle one step; nothing while inactive
    // or while intensity is 0 or less. With a backdrop (what the screen was filled
    // with and where it was drawn on since), the background is not read.
    void draw(SDL_Surface* screen, const Backdrop* backdrop = nullptr);

    // The whole-window tint the next draw() lays first, or nothing when it draws nothing.
    std::optional<Rgba> tint() const;

    int screen_width, screen_height;
    bool active = false;
    double intensity = 0.0;
    double pulse_speed = 0.05;
    int pulse_direction = 1;
    // Yellow, orange, red, pink and white.
    std::array<Rgb, 5> colors{Rgb{255, 255, 0}, Rgb{255, 165, 0}, Rgb{255, 0, 0},
                              Rgb{255, 192, 203}, Rgb{255, 255, 255}};
    std::vector<KeyParticle> particles;  // oldest first
    double last_particle_time = 0;
    double particle_interval = 0.05;

    // The words' sizes: int(48 + 10 sin(5t)) runs from 38 to 58.
    static constexpr int kSmallestWords = 38;
    static constexpr int kWordSizes = 21;

  private:
    // Tint, four bars, three discs and the particles of one pass.
    static constexpr int kMaxLayers = 72;
    void _add_particle();
    // The edge bars as shapes into out (at most four); returns how many.
    int add_edges(BlendShape* out, int g, std::uint8_t a) const;
    // Renders the words once at every size (fonts opened then too).
    void prepare_words();

    Rng* rng_;
    DefaultFonts fonts_;  // "KEY READY!" sizes
    std::array<TextSurface, kWordSizes> words_;  // white, one per size from kSmallestWords
    bool words_ready_ = false;
};

}  // namespace quillbrook
