#pragma once
// The current mouse pointer position, asked by widgets that react to where the
// pointer is without an event carrying it (wheel scrolling, handle hover).
// Tests replace the source.
#include <functional>

#include "ui/render/rect.h"

namespace quillbrook {

// SDL_GetMouseState unless a source is set.
Point pointer_position();
// An empty source restores SDL's.
void set_pointer_source(std::function<Point()> source);

// Replaces the pointer for one scope with `pos`, which the test may move.
class ScopedFakePointer {
  public:
    explicit ScopedFakePointer(Point start = {});
    ~ScopedFakePointer();
    ScopedFakePointer(const ScopedFakePointer&) = delete;
    ScopedFakePointer& operator=(const ScopedFakePointer&) = delete;
    Point pos;
};

}  // namespace quillbrook
