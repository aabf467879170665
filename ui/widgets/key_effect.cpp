#include "ui/widgets/key_effect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/clock.h"
#include "ui/render/text_cache.h"

namespace quillbrook {
namespace {
int random_int(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}
double uniform(Rng& rng, double lo, double hi) {
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}
}  // namespace

KeyEffect::KeyEffect(int screen_width, int screen_height, Rng& rng)
    : screen_width(screen_width), screen_height(screen_height), rng_(&rng) {
    // A particle lives 50 updates and at most one is born per update, so a
    // frame's shapes always fit the reserve and no frame allocates.
    particles.reserve(64);
    layers_.reserve(kMaxBlendShapes);
}

void KeyEffect::activate() {
    prepare_words();
    active = true;
    intensity = 0.0;
    pulse_direction = 1;
}

void KeyEffect::deactivate() {
    active = false;
    intensity = 0.0;
    particles.clear();
}

void KeyEffect::update() {
    if (!active) return;
    intensity += pulse_speed * pulse_direction;
    if (intensity >= 1.0) {
        intensity = 1.0;
        pulse_direction = -1;
    } else if (intensity <= 0.3) {
        intensity = 0.3;
        pulse_direction = 1;
    }
    const double now = clock::wall_seconds();
    if (now - last_particle_time > particle_interval) {
        _add_particle();
        last_particle_time = now;
    }
    for (KeyParticle& p : particles) {
        p.lifetime -= 0.02;
        p.size += 0.5;
        p.alpha -= 2;
    }
    std::erase_if(particles, [](const KeyParticle& p) { return p.lifetime <= 0 || p.alpha <= 0; });
}

void KeyEffect::_add_particle() {
    Rng& rng = *rng_;
    KeyParticle p;
    switch (random_int(rng, 0, 3)) {
        case 0:  // top edge
            p.x = random_int(rng, 0, screen_width);
            p.y = 0;
            p.dx = uniform(rng, -2, 2);
            p.dy = uniform(rng, 1, 3);
            break;
        case 1:  // right edge
            p.x = screen_width;
            p.y = random_int(rng, 0, screen_height);
            p.dx = uniform(rng, -3, -1);
            p.dy = uniform(rng, -2, 2);
            break;
        case 2:  // bottom edge
            p.x = random_int(rng, 0, screen_width);
            p.y = screen_height;
            p.dx = uniform(rng, -2, 2);
            p.dy = uniform(rng, -3, -1);
            break;
        default:  // left edge
            p.x = 0;
            p.y = random_int(rng, 0, screen_height);
            p.dx = uniform(rng, 1, 3);
            p.dy = uniform(rng, -2, 2);
            break;
    }
    p.color = colors[static_cast<std::size_t>(random_int(rng, 0, 4))];
    p.size = 2;
    p.lifetime = 1.0;
    p.alpha = 255;
    particles.push_back(p);
}

void KeyEffect::add_edges(int g, std::uint8_t a) {
    const int W = screen_width, H = screen_height;
    if (g <= 0 || W <= 0 || H <= 0) return;  // four empty bars
    const Rgba bar(255, 255, 100, a);
    // The bars share one surface, so a pixel covered by two of them is blended
    // once: blend their union, each pixel once. Bars that meet cover everything.
    if (2 * g >= W || 2 * g >= H) {
        layers_.push_back(BlendShape::box(Rect{0, 0, W, H}, bar));
        return;
    }
    layers_.push_back(BlendShape::box(Rect{0, 0, W, g}, bar));
    layers_.push_back(BlendShape::box(Rect{0, H - g, W, g}, bar));
    layers_.push_back(BlendShape::box(Rect{0, g, g, H - 2 * g}, bar));
    layers_.push_back(BlendShape::box(Rect{W - g, g, g, H - 2 * g}, bar));
}

void KeyEffect::prepare_words() {
    if (words_ready_) return;
    // One white render per size the pulse reaches, made once: the colours come
    // from colour modulation, so a long KEY-ready period renders nothing more.
    for (int i = 0; i < kWordSizes; ++i)
        words_[static_cast<std::size_t>(i)] =
            text_cache().render(fonts_.at(kSmallestWords + i), "KEY READY!", Rgb{255, 255, 255});
    words_ready_ = true;
}

std::span<const BlendShape> KeyEffect::begin_frame() {
    layers_.clear();
    if (!active || intensity <= 0) return {};
    const double I = intensity;
    const int W = screen_width, H = screen_height;

    // Every layer is one colour at one alpha, blended in one pass in this order.
    // 1. Tint over the whole window.
    if (W > 0 && H > 0)
        layers_.push_back(BlendShape::box(Rect{0, 0, W, H},
                                          Rgba(255, 255, 0, channel(static_cast<int>(30 * I)))));

    // 2. Edge glow.
    add_edges(static_cast<int>(20 * I), channel(static_cast<int>(150 * I)));

    // 3. Particles, drawn then moved. Each disc sits at (int(s), int(s)) of an
    // int(2s) square placed at (int(x - s), int(y - s)); the square never cuts it.
    for (KeyParticle& p : particles) {
        const double s = p.size;
        const int r = static_cast<int>(s);
        layers_.push_back(
            BlendShape::circle(Point{static_cast<int>(p.x - s) + r, static_cast<int>(p.y - s) + r},
                               r, Rgba(p.color, channel(p.alpha))));
        p.x += p.dx;
        p.y += p.dy;
    }

    // 4. Centre discs, each smaller one over the larger.
    const int R = std::min(W, H) / 3;
    for (int i = 0; i < 3; ++i) {
        const int r = static_cast<int>(R * (1 - 0.2 * i) * I);
        const int a = static_cast<int>(100 * (1 - 0.3 * i) * I);
        if (r <= 0 || a <= 0) continue;
        layers_.push_back(BlendShape::circle(
            Point{W / 2, H / 2}, r, Rgba(colors[static_cast<std::size_t>(i)], channel(a))));
    }
    return layers_;
}

void KeyEffect::draw_over(SDL_Surface* screen, const DrawnArea* within) {
    if (!active || intensity <= 0) return;
    const double I = intensity;
    const int cx = screen_width / 2, cy = screen_height / 2;
    blend_shapes(screen, layers_.data(), static_cast<int>(layers_.size()), within);

    // 5. The words, near the top of the pulse.
    if (I > 0.7) {
        prepare_words();
        const double t = clock::wall_seconds();
        const int size = std::clamp(static_cast<int>(48 + 10 * std::sin(5 * t)), kSmallestWords,
                                    kSmallestWords + kWordSizes - 1);
        SDL_Surface* words = words_[static_cast<std::size_t>(size - kSmallestWords)].get();
        const Point at{cx - words->w / 2, cy - words->h / 2};
        blit_colored(words, screen, Point{at.x + 2, at.y + 2}, Rgb{0, 0, 0});
        const double cycle = 3 * t - 5 * std::floor(3 * t / 5);  // (3t) mod 5, never negative
        const int index = std::clamp(static_cast<int>(cycle), 0, 4);
        blit_colored(words, screen, at, colors[static_cast<std::size_t>(index)]);
    }
}

void KeyEffect::draw(SDL_Surface* screen) {
    begin_frame();
    draw_over(screen);
}

}  // namespace quillbrook
