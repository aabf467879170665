/*
 * Draws cards into test windows and checks both the resulting pixels and the fields that draw
 * writes back. Drawing is also what advances a flip: start_flip resets the progress, each draw
 * during the flip shows the current step and then moves on by 0.05, and the draw that finds the
 * progress past 1 ends it. The number and order of draw calls therefore decide what the flip tests
 * see. A font is needed just for looks that show the face; drawing one without it throws.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/card.h"

namespace quillbrook {
namespace {
using testing::rgb_at;

constexpr Rgb BG = Colors::SKY_BLUE;

// White blended over the sky-blue background with alpha a.
Rgb white_over_bg(int a) {
    // Multiplying before dividing leaves a single truncation at the end: d = 100 with a = 38 gives
    // 100 + 5890 / 255 = 123.
    auto mix = [a](int d) { return static_cast<std::uint8_t>(d + (255 - d) * a / 255); };
    return {mix(BG.r), mix(BG.g), mix(BG.b)};
}

void expect_near(Rgb actual, Rgb expected, int tol) {
    EXPECT_NEAR(actual.r, expected.r, tol);
    EXPECT_NEAR(actual.g, expected.g, tol);
    EXPECT_NEAR(actual.b, expected.b, tol);
}

TEST(Card, ANewCardHasTheDefaultState) {
    const Card c(7);
    EXPECT_EQ(c.value, 7);
    EXPECT_EQ(c.rect, (Rect{0, 0, 60, 90}));
    EXPECT_TRUE(c.is_visible);
    EXPECT_FALSE(c.is_flipping);
    EXPECT_EQ(c.flip_progress, 0.0);
    EXPECT_FALSE(c.is_dragging);
    EXPECT_EQ(c.original_pos, (Point{0, 0}));
}

// An unlifted draw copies the given position and size into rect, and the position into
// original_pos. A lifted draw takes just the size: the second call passes (10, 10) and 60 by 90,
// yet rect stays at (150, 60) and original_pos keeps (40, 30).
TEST(Card, DrawLaysOutACardThatIsNotLifted) {
    const Font font = testing::test_font(40);
    auto screen = testing::window(300, 200);
    Card c(3);
    c.draw(screen.get(), 40, 30, &font, 53, 77);
    EXPECT_EQ(c.rect, (Rect{40, 30, 53, 77}));
    EXPECT_EQ(c.original_pos, (Point{40, 30}));
    c.is_dragging = true;
    c.rect.x = 150;  // the controller moves a lifted card
    c.rect.y = 60;
    c.draw(screen.get(), 10, 10, &font, 60, 90);
    EXPECT_EQ(c.rect, (Rect{150, 60, 60, 90}));
    EXPECT_EQ(c.original_pos, (Point{40, 30}));
}

TEST(Card, NormalFaceIsWhiteOrYellowWithTheCentredNumberAndAnOutline) {
    const Font font = testing::test_font(40);
    struct Case {
        bool lifted;
        Rgb fill;
    };
    for (const Case c : {Case{false, Colors::WHITE}, Case{true, Colors::YELLOW}}) {
        auto screen = testing::window(200, 200);
        Card card(8);
        card.rect = Rect{50, 40, 60, 90};
        card.is_dragging = c.lifted;
        card.draw(screen.get(), 50, 40, &font);
        EXPECT_EQ(rgb_at(screen, 50, 40), Colors::BLACK);
        // The outline is two pixels thick, so columns 50 and 51 are black and the fill starts at
        // 52. The last column is 50 + 60 - 1 = 109 and the last row 40 + 90 - 1 = 129.
        EXPECT_EQ(rgb_at(screen, 51, 41), Colors::BLACK);
        EXPECT_EQ(rgb_at(screen, 52, 42), c.fill);
        EXPECT_EQ(rgb_at(screen, 109, 129), Colors::BLACK);
        EXPECT_EQ(rgb_at(screen, 110, 80), BG);
        EXPECT_EQ(rgb_at(screen, 49, 80), BG);
        // The number sits centred on (card_width // 2, card_height // 2).
        const TextSurface t = text_cache().render(font, "8", Colors::BLACK);
        // The reference text is drawn over the same fill, so the blended glyph edges match as
        // well. Its centre (80, 85) is the card's corner plus half its size: 50 + 30 and 40 + 45.
        auto bg = testing::window(200, 200, c.fill);
        auto expected = testing::expected_text(bg.get(), font, "8", Colors::BLACK,
                                               Point{80 - t->w / 2, 85 - t->h / 2});
        EXPECT_TRUE(testing::same_pixels(screen.get(), expected.get(), Rect{52, 42, 56, 86}));
        EXPECT_GT(testing::count_not(screen.get(), Rect{52, 42, 56, 86}, c.fill), 20);
    }
}

TEST(Card, ANumberWiderThanTheCardIsCutAtItsEdges) {
    const Font big = testing::test_font(96);
    auto screen = testing::window(200, 200);
    Card card(8);
    // The card covers columns 90 to 101, so the checks leave out exactly those: 0 to 89 on the
    // left, 102 to 199 on the right.
    card.draw(screen.get(), 90, 60, &big, 12, 40);
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 90, 200}, BG), 0);
    EXPECT_EQ(testing::count_not(screen.get(), Rect{102, 0, 98, 200}, BG), 0);
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 200, 60}, BG), 0);
}

TEST(Card, FaceDownLookNeedsNoFont) {
    auto screen = testing::window(200, 200);
    Card card(5);
    card.is_visible = false;
    card.draw(screen.get(), 20, 20);
    EXPECT_EQ(rgb_at(screen, 50, 60), Colors::GRAY);
    EXPECT_EQ(rgb_at(screen, 21, 60), Colors::BLACK);
    // No size is passed, so the default width of 60 applies and column 20 + 60 = 80 is the first
    // one outside.
    EXPECT_EQ(rgb_at(screen, 80, 60), BG);
    Card face(5);
    EXPECT_THROW(face.draw(screen.get(), 0, 0), std::invalid_argument);
}

TEST(Card, FlipFramesNarrowTheBackThenFadeInTheFace) {
    const Font font = testing::test_font(40);
    struct Frame {
        bool face;
        int width;
        int offset;  // of the drawn strip from the card's left edge
        int alpha;
    };
    // Width and offset add up to 60 in every face row, as in 25 + 35, so the face strip stays
    // against the card's right edge, while the back shrinks towards the left edge.
    const Frame frames[] = {
        {false, 60, 0, 255}, {false, 59, 0, 255}, {false, 58, 0, 255}, {false, 56, 0, 255},
        {false, 53, 0, 255}, {false, 50, 0, 255}, {false, 47, 0, 255}, {false, 43, 0, 255},
        {false, 38, 0, 255}, {false, 34, 0, 255}, {false, 30, 0, 255},  // frame 11
        {true, 25, 35, 38},  {true, 21, 39, 75},  {true, 16, 44, 111}, {true, 12, 48, 144},
        {true, 9, 51, 175},  {true, 6, 54, 201},  {true, 3, 57, 224},  {true, 1, 59, 240},
        {true, 1, 59, 251},  // frame 20
    };
    const int X = 50, Y = 30;
    Card card(4);
    card.start_flip();
    for (int i = 0; i < 20; ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        if (i == 10) {
            // Ten additions of 0.05 end just below 0.5, which is why the eleventh draw still shows
            // the back.
            EXPECT_EQ(card.flip_progress, 0.49999999999999994);
        }
        auto screen = testing::window(200, 150);
        card.draw(screen.get(), X, Y, &font);
        const int left = X + f.offset;
        EXPECT_EQ(rgb_at(screen, left - 1, Y + 45), BG);
        EXPECT_EQ(rgb_at(screen, left + f.width, Y + 45), BG);
        EXPECT_EQ(rgb_at(screen, left, Y + 91), BG);
        if (!f.face) {
            EXPECT_EQ(rgb_at(screen, left, Y + 45), Colors::BLACK);
            EXPECT_EQ(rgb_at(screen, left + f.width - 1, Y + 45), Colors::BLACK);
            // With two outline pixels on each side, a strip of 4 or less has no inner colour to
            // sample. Otherwise width - 3 is the last column inside the right outline.
            if (f.width > 4) {
                EXPECT_EQ(rgb_at(screen, left + f.width - 3, Y + 6), Colors::GRAY);
            }
        } else {
            if (f.width > 4) {
                expect_near(rgb_at(screen, left + 2, Y + 6), white_over_bg(f.alpha), 2);
            }
            // The outline, black, shows at the strip's alpha.
            const int a = f.alpha;
            const Rgb black_over{static_cast<std::uint8_t>(BG.r * (255 - a) / 255),
                                 static_cast<std::uint8_t>(BG.g * (255 - a) / 255),
                                 static_cast<std::uint8_t>(BG.b * (255 - a) / 255)};
            expect_near(rgb_at(screen, left, Y + 6), black_over, 2);
        }
    }
    EXPECT_EQ(card.flip_progress, 1.0000000000000002);
    EXPECT_TRUE(card.is_flipping);
    auto screen = testing::window(200, 150);
    card.draw(screen.get(), X, Y, &font);  // frame 21: nothing, flip over
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 200, 150}, BG), 0);
    EXPECT_FALSE(card.is_flipping);
    EXPECT_EQ(card.flip_progress, 0.0);
    card.draw(screen.get(), X, Y, &font);  // frame 22: the normal face
    EXPECT_EQ(rgb_at(screen, X + 2, Y + 6), Colors::WHITE);
    EXPECT_EQ(rgb_at(screen, X + 57, Y + 6), Colors::WHITE);
}

TEST(Card, FlipAdvancesOnlyWhenDrawnAndRestartsOnStartFlip) {
    auto screen = testing::window(200, 150);
    Card card(6);
    card.start_flip();
    card.draw(screen.get(), 0, 0);
    card.draw(screen.get(), 0, 0);
    EXPECT_DOUBLE_EQ(card.flip_progress, 0.1);
    card.start_flip();
    EXPECT_EQ(card.flip_progress, 0.0);
    EXPECT_TRUE(card.is_flipping);
    // The first half shows only the back, so it needs no font, visible or not.
    card.is_visible = false;
    // The restart makes the count begin again: eleven draws show the back, and the twelfth is the
    // first to need the face, so it throws even though the card is not visible.
    for (int i = 0; i < 11; ++i) card.draw(screen.get(), 0, 0);
    EXPECT_THROW(card.draw(screen.get(), 0, 0), std::invalid_argument);
}

TEST(Card, ALiftedCardThatFlipsShowsAWhiteFaceAtItsOwnRect) {
    const Font font = testing::test_font(40);
    Card card(2);
    card.is_dragging = true;
    card.rect = Rect{100, 20, 60, 90};
    card.start_flip();
    // This is the progress that the twentieth draw of a normal flip starts from, 19 * 0.05. The
    // card keeps its own rect because it is lifted, so the strip is at column 100 + 60 - 1 = 159
    // and not near the (0, 0) passed to draw.
    card.flip_progress = 0.95;
    auto screen = testing::window(200, 150);
    card.draw(screen.get(), 0, 0, &font);
    EXPECT_EQ(card.rect.x, 100);
    // e > 0.99: the face strip is 1 pixel wide at the right edge, almost opaque.
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 159, 150}, BG), 0);
    EXPECT_NE(rgb_at(screen, 159, 60), BG);
}

}  // namespace
}  // namespace quillbrook
