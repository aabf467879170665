#pragma once
// The orderly way to end the process from inside an operation. It is no error:
// it does not derive from std::exception, so no guard that swallows errors
// stops it; only the entry guard acts on it.
namespace quillbrook {

struct ExitRequest {
    int status = 0;
};

}  // namespace quillbrook
