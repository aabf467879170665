#pragma once
// Integer rectangles and points in window pixels. A point is inside when it is
// on or right of the left edge, on or below the top edge, left of the right
// edge and above the bottom edge; halves are truncated.
namespace quillbrook {

struct Point {
    int x = 0, y = 0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;

    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr int centerx() const { return x + w / 2; }
    constexpr int centery() const { return y + h / 2; }
    constexpr Point center() const { return {centerx(), centery()}; }
    constexpr Point topleft() const { return {x, y}; }
    constexpr bool contains(int px, int py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    constexpr bool contains(Point p) const { return contains(p.x, p.y); }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace quillbrook
