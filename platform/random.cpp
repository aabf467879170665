/*
 * Creates one generator on first use; draws are not synchronised between threads.
 */
#include "platform/random.h"

namespace quillbrook {

Rng& default_rng() {
    static Rng rng{std::random_device{}()};
    return rng;
}

}  // namespace quillbrook
