// The console on Windows: the console of the process that started this one,
// reached through "CONOUT$". A GUI program has no console of its own, so
// without a parent's there is none (the report then goes where the standard
// output goes, as UTF-8).
#include <windows.h>

#include "platform/console.h"
#include "platform/win_text.h"

namespace quillbrook::console {

namespace {

class ConsoleStream : public TextStream {
  public:
    ConsoleStream(HANDLE handle, UINT code_page) : handle_(handle), code_page_(code_page) {}
    ~ConsoleStream() override { CloseHandle(handle_); }
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

    void write(std::string_view text) override {
        std::string out;
        for (std::size_t start = 0;;) {
            const std::size_t nl = text.find('\n', start);
            out += text.substr(start, nl == std::string_view::npos ? nl : nl - start);
            if (nl == std::string_view::npos) break;
            out += kLineEnd;
            start = nl + 1;
        }
        if (out.empty()) return;
        // Wide characters: the console shows them whatever its code page, and
        // the C library's byte output (which garbles UTF-8 there) is bypassed.
        const std::wstring wide = win::widen(out);
        const wchar_t* data = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            const DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteConsoleW(handle_, data, chunk, &written, nullptr) || written == 0) {
                write_bytes(std::wstring_view(data, left));
                return;
            }
            data += written;
            left -= written;
        }
    }

    void flush() override {}

  private:
    // Where the console takes no wide characters: the text in its output code
    // page, with "?" for what the code page lacks.
    void write_bytes(std::wstring_view wide) const {
        std::string bytes;
        if (code_page_ == CP_UTF8) {
            bytes = win::narrow(wide);
        } else {
            const int n =
                WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, "?", nullptr);
            bytes.assign(n > 0 ? static_cast<std::size_t>(n) : wide.size(), '?');
            if (n > 0)
                WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()),
                                    bytes.data(), n, "?", nullptr);
        }
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0)
                throw std::runtime_error("write: the console refused the text (error " +
                                         std::to_string(GetLastError()) + ")");
            data += written;
            left -= written;
        }
    }

    HANDLE handle_;
    UINT code_page_;
};

}  // namespace

std::shared_ptr<TextStream> attach_parent_console() {
    // A process that already has a console (Wine gives one to a program
    // started from a terminal) is refused with ERROR_ACCESS_DENIED: that
    // console is the one its starter reads.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return nullptr;
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = 936;
    const HANDLE handle =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_shared<ConsoleStream>(handle, code_page);
}

}  // namespace quillbrook::console
