#pragma once
// What both sides of the dynamic-library layer share: the handle, and the
// calling thread's last error, which last_error() and the thrown errors report.
#include <string>
#include <string_view>

#include "platform/dynlib.h"

namespace quillbrook {

struct DynamicLibrary::Handle {
    void* native = nullptr;  // dlopen's handle, or the HMODULE
    std::string path;
};

namespace dynlib_detail {

void fail(unsigned long code, std::string text);

// Refuses a name or path that a C string would cut short.
void check_no_nul(std::string_view s, const char* what);

}  // namespace dynlib_detail
}  // namespace quillbrook
