#include "platform/console.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/open_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win_text.h"
#endif

namespace quillbrook::console {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
    // The next one ends the process: a call that never returns can still be left.
    std::signal(SIGINT, SIG_DFL);
}

[[noreturn]] void fail(std::string_view what, int error) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

StdioStream::~StdioStream() {
    // An error from this fclose is lost, so a caller who must know that the buffered text arrived
    // calls close() first.
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

void StdioStream::write(std::string_view text) {
    if (stream_ == nullptr) throw std::runtime_error("write: the stream is closed");
    const auto put = [this](std::string_view part) {
        if (part.empty()) return;
        // Cleared first so that a stale errno is not reported; if the call fails without setting
        // one, EIO stands in.
        errno = 0;
        if (std::fwrite(part.data(), 1, part.size(), stream_) != part.size())
            fail("write", errno != 0 ? errno : EIO);
    };
    if constexpr (kLineEnd == "\n") {
        put(text);
    } else {
        // With "\r\n" as line end, "a\nb" goes out as "a", "\r\n", "b"; a final "\n" leaves an
        // empty last part, which put skips.
        for (std::size_t start = 0;;) {
            const std::size_t nl = text.find('\n', start);
            put(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
            if (nl == std::string_view::npos) break;
            put(kLineEnd);
            start = nl + 1;
        }
    }
}

void StdioStream::flush() {
    if (stream_ == nullptr) return;
    errno = 0;
    if (std::fflush(stream_) != 0) fail("flush", errno != 0 ? errno : EIO);
}

void StdioStream::close() {
    if (!owned_ || stream_ == nullptr) return;
    std::FILE* stream = stream_;
    // Forgotten before fclose, because the pointer is invalid afterwards even on failure, and the
    // destructor would otherwise close it again when fail throws.
    stream_ = nullptr;
    errno = 0;
    if (std::fclose(stream) != 0) fail("close", errno != 0 ? errno : EIO);
}

std::shared_ptr<TextStream> standard_output() {
#ifdef _WIN32
    // Line ends are written by StdioStream itself; a text-mode stream would
    // double the carriage returns.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return std::make_shared<StdioStream>(stdout, /*owned=*/false);
}

std::unique_ptr<StdioStream> create_text_file(const std::string& path) {
    errno = 0;
    // Binary: line ends are written by StdioStream itself.
    std::FILE* file = files::open_stream(path, "wb");
    if (file == nullptr) fail(path, errno != 0 ? errno : EIO);
    return std::make_unique<StdioStream>(file, /*owned=*/true);
}

InterruptWatch::InterruptWatch() {
    // Reset before the handler goes in; the other way round, an interrupt arriving in between
    // would be wiped out.
    g_interrupted = 0;
    previous_ = std::signal(SIGINT, on_interrupt);
    // SIG_ERR is no handler, so the destructor gets the default to put back instead.
    if (previous_ == SIG_ERR) previous_ = SIG_DFL;
}

InterruptWatch::~InterruptWatch() {
    std::signal(SIGINT, previous_);
}

bool InterruptWatch::raised() noexcept {
    return g_interrupted != 0;
}

void InterruptWatch::check() {
    if (raised()) throw Interrupted{};
}

}  // namespace quillbrook::console
