#pragma once
// Windows only, included first in every test program, helper and fixture: the
// POSIX environment calls the tests use (tests/support/win_compat.cpp). No
// Windows header here: its macros would reach every test source.
#ifdef _WIN32
extern "C++" int setenv(const char* name, const char* value, int overwrite);
extern "C++" int unsetenv(const char* name);
#endif
