/*
 * Runs the achievement pop-up as a cycle of states. show() resets the counters and enters the
 * slide-in, update() moves slide_progress between 0 and 1 and times the hold, and draw() turns
 * that progress into x, composes the card on its own layer and blits it. Calling show() during a
 * running pop-up replaces its texts and starts over.
 */
#include "ui/widgets/achievement_notice.h"

#include <array>
#include <utility>

#include "ui/render/text_cache.h"

namespace quillbrook {

// Only the generator's address is kept, so it must outlive this object.
AchievementNotice::AchievementNotice(int screen_width, int screen_height, Rng& rng)
    : screen_width(screen_width), screen_height(screen_height), x(screen_width), rng_(&rng) {}

void AchievementNotice::show(std::string new_title, std::string new_description) {
    static constexpr std::array<Rgb, 5> choices{Colors::GOLD, Colors::ORANGE, Colors::PURPLE,
                                                Colors::BLUE, Colors::GREEN};
    title = std::move(new_title);
    description = std::move(new_description);
    state = "sliding_in";
    slide_progress = 0.0;
    show_timer = 0.0;
    // Both bounds are inclusive, so 0 to 4 must match the five entries of choices.
    icon_color = choices[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 4)(*rng_))];
}

void AchievementNotice::update(double dt) {
    if (state == "sliding_in") {
        // With the 0.3 s duration, a dt of 0.15 adds 0.5. Any excess past 1 is dropped, not
        // carried into the hold.
        slide_progress += dt / slide_duration;
        if (slide_progress >= 1.0) {
            slide_progress = 1.0;
            state = "showing";
        }
    } else if (state == "showing") {
        show_timer += dt;
        if (show_timer >= show_duration) state = "sliding_out";
    } else if (state == "sliding_out") {
        slide_progress -= dt / slide_duration;
        if (slide_progress <= 0.0) {
            slide_progress = 0.0;
            state = "hidden";
        }
    }
}

const Font& AchievementNotice::trophy_font() {
    if (!trophy_font_tried_) {
        // Set before the attempt, so a missing face costs one failed open rather than one per
        // frame.
        trophy_font_tried_ = true;
        try {
            trophy_font_ = open_symbol_font(height / 3);
        } catch (const FontError&) {
            // A copy without the symbol face still shows its pop-ups.
        }
    }
    return trophy_font_ ? trophy_font_ : fonts_.at(height / 3);
}

void AchievementNotice::draw(SDL_Surface* screen, const FontTable& fonts) {
    if (state == "hidden") return;
    if (state == "showing") {
        x = screen_width - width - 20;
    } else {
        const double t = slide_progress;
        // Smoothstep, slow at both ends: t = 0.25 gives 0.15625, which places a 400-wide card 65
        // pixels in from the right edge. At t = 1 it meets the resting x exactly.
        const double ease = t * t * (3 - 2 * t);
        x = screen_width - static_cast<int>(ease * (width + 20));
    }

    SDL_Surface* card = card_.begin(width, height);
    const Rect whole{0, 0, width, height};
    fill_rect(card, whole, Rgba(0, 0, 0, 200), 10);
    draw_rect(card, whole, Colors::GOLD, 2, 10);

    // The halo circles replace one another, leaving a ring at alpha 40.
    const Point icon{30, height / 2};
    for (int i = 0; i < 3; ++i)
        fill_circle(card, icon, 25 + 5 * i, Rgba(icon_color, channel(80 - 20 * i)));
    fill_circle(card, icon, 25, icon_color);

    draw_text_centered(card, trophy_font(), "🏆", Colors::WHITE, icon);
    draw_text(card, fonts_.role_or_default(fonts, "button_small", 24), title, Colors::GOLD,
              Point{70, 20});
    draw_text(card, fonts_.role_or_default(fonts, "small", 18), description, Colors::WHITE,
              Point{70, 50});
    draw_text(card, fonts_.at(16), "新成就！", Colors::RED, Point{width - 80, 15});

    card_.blit(screen, Point{x, y});
}

}  // namespace quillbrook
