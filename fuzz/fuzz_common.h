#pragma once
// Shared set-up of the loader fuzz targets: one scratch file per process.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/paths.h"

namespace quillbrook::fuzzing {

inline const std::string& scratch_path(const char* name) {
    static const std::string path = "/tmp/qb-fuzz-" + std::to_string(::getpid()) + "-" + name;
    return path;
}

// The stores built without a path use the program's paths: point them at the
// scratch files, never at a real data directory.
inline void use_scratch_paths() {
    init_program_paths({"/tmp", "/tmp", scratch_path("settings.json"), scratch_path("achievements.json"),
                        scratch_path("game.log")});
}

}  // namespace quillbrook::fuzzing

// Once per fuzz target, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillbrook::fuzzing::use_scratch_paths();
    return 0;
}

namespace quillbrook::fuzzing {

inline void write_scratch(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Backups from an earlier run would otherwise accumulate time-stamped copies.
    std::remove((path + ".corrupt.bak").c_str());
}

}  // namespace quillbrook::fuzzing
