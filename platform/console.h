#pragma once
// Text streams for command-line modes: the console of the process that started
// this one, the standard output, text files, and the console's interrupt
// (Ctrl+C) as a flag instead of the end of the process.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace quillbrook::console {

// How text files and the console end a line.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// A sink of UTF-8 text. Each "\n" becomes kLineEnd on the way out.
class TextStream {
  public:
    virtual ~TextStream() = default;
    // Raises std::runtime_error when the target refuses the text.
    virtual void write(std::string_view text) = 0;
    virtual void flush() = 0;
};

// Over a C stream, written as UTF-8 bytes.
class StdioStream : public TextStream {
  public:
    // `owned`: the stream is closed with this object (or by close()).
    StdioStream(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
    ~StdioStream() override;
    StdioStream(const StdioStream&) = delete;
    StdioStream& operator=(const StdioStream&) = delete;

    void write(std::string_view text) override;
    void flush() override;
    // Closes an owned stream; later writes raise. Raises when the close reports
    // an error (buffered text that could not be written).
    void close();

  private:
    std::FILE* stream_;
    bool owned_;
};

// The standard output as the process started with it.
std::shared_ptr<TextStream> standard_output();

// Creates or replaces the file at `path` for UTF-8 text without a byte-order
// mark. Raises std::runtime_error naming the path and the system's reason.
std::unique_ptr<StdioStream> create_text_file(const std::string& path);

// The console of the process that started this one, or nullptr when there is
// none. On Windows this attaches to the parent's console
// (AttachConsole(ATTACH_PARENT_PROCESS); a console the process already has
// counts as well), reads its output code page (GetConsoleOutputCP, 0 counting
// as 936) and opens "CONOUT$" for writing. The text is written as wide
// characters (WriteConsoleW), so no character is lost to the code page; where
// the console takes none, it is encoded in that code page with "?" for the
// characters it lacks. A failure after the attach leaves the process attached. Elsewhere the
// console is the standard output when it is a terminal or a pipe, written as UTF-8. Writing to a
// pipe whose reader has gone then fails as a write error instead of ending the process.
std::shared_ptr<TextStream> attach_parent_console();

// The console's interrupt, which is no error: it ends a command-line mode
// abnormally wherever it is noticed, past every guard that swallows errors.
struct Interrupted {};

// For its lifetime, the first interrupt (SIGINT, Ctrl+C) only raises a flag;
// a second one ends the process as usual, so a hung library call can still be
// left. The previous handling comes back with the destructor. One at a time.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True once an interrupt arrived since the latest watch was made.
    static bool raised() noexcept;
    // Throws Interrupted when raised() is true.
    static void check();

  private:
    using Handler = void (*)(int);
    Handler previous_;
};

}  // namespace quillbrook::console
