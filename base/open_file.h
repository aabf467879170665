#pragma once
// Opening files the program's own way. A file is never inherited by a program
// that a library starts (the speech service, for one): close-on-exec, and on
// Windows not inheritable. And it never takes the descriptor of a standard
// stream (0 to 2) that the process was started without: what is written to
// that stream would land in the file, and what the file should get would go
// where the stream once went.
#include <cstdio>
#include <optional>
#include <string>

namespace quillbrook::files {

#ifndef _WIN32
// open(2) with O_CLOEXEC added; a descriptor below 3 is moved above the
// standard streams. -1 with errno set when the file cannot be opened.
int open_fd(const std::string& path, int flags, int mode = 0666);
// A descriptor just made (a socket, say) that took a standard stream's number
// moved above them, close-on-exec; other descriptors and -1 as they are. -1
// with errno set when it cannot be moved (it is closed then).
int above_standard_streams(int fd);
#endif

// fopen() likewise, with the modes "rb", "wb" and "ab" (a "+" for reading and
// writing as well). On Windows the path is UTF-8. nullptr with errno set when
// the file cannot be opened.
std::FILE* open_stream(const std::string& path, const char* mode);

// At most `limit` bytes from the start of the file; nothing when it cannot be
// opened or read.
std::optional<std::string> read_start(const std::string& path, std::size_t limit);

}  // namespace quillbrook::files
