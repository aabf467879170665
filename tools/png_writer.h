#pragma once
// Writes an SDL surface as an 8-bit RGB PNG file (zlib-compressed).
#include <SDL.h>

#include <string>

namespace quillbrook {

// Throws std::runtime_error when the file cannot be written.
void write_png(SDL_Surface* surface, const std::string& path);

}  // namespace quillbrook
