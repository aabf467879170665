// The console on Windows: the console of the process that started this one,
// written in its output code page through "CONOUT$". A GUI program has no
// console of its own, so without a parent's there is none (the report then
// goes where the standard output goes).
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
            out += encode(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
            if (nl == std::string_view::npos) break;
            out += kLineEnd;
            start = nl + 1;
        }
        const char* data = out.data();
        std::size_t left = out.size();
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

    void flush() override {}

  private:
    // UTF-8 to the console's code page; what the code page lacks becomes "?".
    std::string encode(std::string_view utf8) const {
        if (utf8.empty()) return {};
        if (code_page_ == CP_UTF8) return std::string(utf8);
        const std::wstring wide = win::widen(utf8);
        const int n = WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, "?", nullptr);
        if (n <= 0) return std::string(wide.size(), '?');
        std::string out(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                            n, "?", nullptr);
        return out;
    }

    HANDLE handle_;
    UINT code_page_;
};

}  // namespace

std::shared_ptr<TextStream> attach_parent_console() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = 936;
    // A code page the system cannot convert to would turn every line into "?":
    // such a console is not used (the process stays attached).
    CPINFO info{};
    if (code_page != CP_UTF8 && !GetCPInfo(code_page, &info)) return nullptr;
    const HANDLE handle =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_shared<ConsoleStream>(handle, code_page);
}

}  // namespace quillbrook::console
