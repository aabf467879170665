#include "base/open_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "base/utf8_path.h"
#else
#include <unistd.h>
#endif

namespace quillbrook::files {

#ifndef _WIN32
int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    if (moved < 0) errno = error;
    return moved;
}

int open_fd(const std::string& path, int flags, int mode) {
    return above_standard_streams(::open(path.c_str(), flags | O_CLOEXEC, mode));
}
#endif

std::FILE* open_stream(const std::string& path, const char* mode) {
#ifdef _WIN32
    // "N": the handle is not inherited by programs this one starts.
    std::wstring wide_mode;
    for (const char* m = mode; *m != '\0'; ++m) wide_mode += static_cast<wchar_t>(*m);
    wide_mode += L'N';
    return _wfopen(path_from_utf8(path).c_str(), wide_mode.c_str());
#else
    const bool both = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r':
            flags = both ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    const int fd = open_fd(path, flags);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
#endif
}

std::optional<std::string> read_start(const std::string& path, std::size_t limit) {
    std::FILE* f = open_stream(path, "rb");
    if (f == nullptr) return std::nullopt;
    std::string data(limit, '\0');
    const std::size_t n = std::fread(data.data(), 1, limit, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    data.resize(n);
    return data;
}

}  // namespace quillbrook::files
