/*
 * Turns a surface into a complete PNG in memory, then writes it to disk in one go. Pixels are
 * flattened into scanlines, compressed by zlib and wrapped in chunks by put_chunk, which relies on
 * put_u32 for its numbers. The file is opened last, so a compression failure leaves an existing
 * file untouched.
 */
#include "tools/png_writer.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "ui/render/surface.h"

namespace quillbrook {
namespace {
// PNG stores integers with the highest byte first: 800 becomes 0, 0, 3, 32.
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void put_chunk(std::vector<unsigned char>& out, const char type[4],
               const std::vector<unsigned char>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // Marks the spot after the length, because the checksum covers the type and data but not the
    // length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}
}  // namespace

void write_png(SDL_Surface* surface, const std::string& path) {
    const int w = surface->w, h = surface->h;
    // Raw scanlines, each led by filter type 0 (none).
    std::vector<unsigned char> raw;
    // One filter byte and three colour bytes per pixel: 800 x 600 needs 600 * 2401 = 1440600
    // bytes.
    raw.reserve(static_cast<std::size_t>(h) * (1 + 3 * static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const Rgba c = read_pixel(surface, x, y);
            // Alpha is dropped, as the header declares plain RGB.
            raw.push_back(c.r);
            raw.push_back(c.g);
            raw.push_back(c.b);
        }
    }
    // This is the worst case size. compress2 reads it as the buffer's capacity and overwrites it
    // with the length really used.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK)
        throw std::runtime_error("zlib could not compress " + path);
    // Without this cut the image chunk would carry the unused tail of the buffer.
    packed.resize(packed_size);

    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    put_u32(header, static_cast<std::uint32_t>(w));
    put_u32(header, static_cast<std::uint32_t>(h));
    header.insert(header.end(),
                  {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A failed open also leaves the stream in a failed state, so one check covers both opening and
    // writing.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace quillbrook
