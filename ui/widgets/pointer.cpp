/*
 * Answers pointer queries from one replaceable process-wide function, falling back to SDL while
 * that function is empty.
 */
#include "ui/widgets/pointer.h"

#include <SDL.h>

#include <utility>

namespace quillbrook {
namespace {
std::function<Point()>& source() {
    static std::function<Point()> s;
    return s;
}
}  // namespace

Point pointer_position() {
    if (const auto& s = source()) return s();
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return {x, y};
}

void set_pointer_source(std::function<Point()> s) {
    source() = std::move(s);
}

ScopedFakePointer::ScopedFakePointer(Point start) : pos(start) {
    // The source captures this object's address, so the destructor must clear it; that restores
    // SDL, not an earlier source.
    set_pointer_source([this] { return pos; });
}
ScopedFakePointer::~ScopedFakePointer() {
    set_pointer_source({});
}

}  // namespace quillbrook
