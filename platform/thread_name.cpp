#include "platform/thread_name.h"

#include <pthread.h>

namespace quillbrook::thread_name {

void set_current(const char* name) noexcept {
    ::pthread_setname_np(::pthread_self(), name);
}

std::string current() {
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace quillbrook::thread_name
