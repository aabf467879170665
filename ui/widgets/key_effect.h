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
#include <span>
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
    // or while intensity is 0 or less. The same as begin_frame then draw_over.
    void draw(SDL_Surface* screen);

    // draw() in two steps, for a screen that lays the overlay with its background:
    // this frame's shapes in drawing order (tint, edge bars, particles, centre
    // discs), with every particle moved one step (each is drawn where it was), so
    // once per drawn frame; none while draw() would draw nothing.
    std::span<const BlendShape> begin_frame();
    // Blends the shapes of the last begin_frame and draws the words over them.
    // With `within`, the screen was filled by fill_blended with those shapes and
    // drawn on since only there (see blend_shapes).
    void draw_over(SDL_Surface* screen, const DrawnArea* within = nullptr);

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
    void _add_particle();
    // The edge bars, g pixels wide, as at most four shapes.
    void add_edges(int g, std::uint8_t a);
    // Renders the words once at every size (fonts opened then too).
    void prepare_words();

    Rng* rng_;
    DefaultFonts fonts_;  // "KEY READY!" sizes
    std::array<TextSurface, kWordSizes> words_;  // white, one per size from kSmallestWords
    bool words_ready_ = false;
    std::vector<BlendShape> layers_;  // this frame's, from begin_frame
};

}  // namespace quillbrook
