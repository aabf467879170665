#pragma once
// Shared set-up of the loader fuzz targets. The stores built without a path use
// the program's paths: they point into a scratch folder of this process, made
// by the tests' own rules (under TMPDIR) and removed at exit, never at a real
// data directory. The inputs themselves never touch the disk: the file's
// decoding runs on the bytes in memory, the stores run as the browser build.
#include <memory>
#include <string>

#include "core/paths.h"
#include "tests/support/temp_dir.h"

namespace quillbrook::fuzzing {

inline void use_scratch_paths() {
    // A static object, so that its folder goes when the fuzzer returns from main.
    static const testing::TempDir scratch;
    init_program_paths({scratch.str(), scratch.str(), scratch.file("settings.json"),
                        scratch.file("achievements.json"), scratch.file("game.log")});
}

}  // namespace quillbrook::fuzzing

// Once per fuzz target, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillbrook::fuzzing::use_scratch_paths();
    return 0;
}
