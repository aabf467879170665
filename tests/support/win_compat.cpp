// The POSIX environment calls over the C run-time's wide environment, which
// also sets the process's own (child processes inherit it). UTF-8 names and
// values.
#include "tests/support/win_compat.h"

#include <stdlib.h>
#include <windows.h>

#include <string>

#include "platform/win_text.h"

using quillbrook::win::widen;

int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) return 0;
    // Windows keeps no empty variables: an empty value removes it.
    return _wputenv_s(widen(name).c_str(), widen(value).c_str()) == 0 ? 0 : -1;
}

int unsetenv(const char* name) {
    return _wputenv_s(widen(name).c_str(), L"") == 0 ? 0 : -1;
}
