#pragma once
// Short texts formatted on the stack, so that drawing a label that changes
// (a counter, a turn number) allocates nothing in an idle frame.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace quillbrook {

template <std::size_t N>
struct StackText {
    char buf[N];
    std::size_t n = 0;
    std::string_view view() const { return {buf, n}; }
};

// printf-style formatting into a StackText; longer results are cut at N - 1 bytes.
template <std::size_t N = 256, typename... Args>
StackText<N> stack_format(const char* tmpl, Args... args) {
    StackText<N> text;
    const int n = std::snprintf(text.buf, N, tmpl, args...);
    text.n = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), N - 1);
    return text;
}

}  // namespace quillbrook
