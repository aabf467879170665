#include "platform/thread_name.h"

#include <pthread.h>

namespace quillbrook::thread_name {

#ifdef __EMSCRIPTEN__
// The browser build runs on the page's one thread, which has no name to set.
void set_current(const char*) noexcept {}

std::string current() {
    return {};
}
#else
void set_current(const char* name) noexcept {
    ::pthread_setname_np(::pthread_self(), name);
}

std::string current() {
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}
#endif

}  // namespace quillbrook::thread_name
