#include "tests/support/subprocess.h"

#ifdef _WIN32
#include <windows.h>

#include <stdexcept>

#include "platform/win_text.h"

namespace quillbrook::testing {

namespace {

// One argument as CommandLineToArgvW reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument has to be quoted too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote, n backslashes become 2n + 1, so one becomes three; before other
        // characters they stay as they are.
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir) {
    if (argv.empty()) throw std::invalid_argument("run_program needs a program");
    std::wstring line;
    for (const std::string& a : argv) append_quoted(line, win::widen(a));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe failed");
    // Kept from the child, which needs the write end alone.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = write_end;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::fflush(nullptr);
    const std::wstring dir = working_dir.empty() ? std::wstring() : working_dir.wstring();
    const BOOL started =
        CreateProcessW(win::widen(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &start, &child);
    // A started child has its own copy; with this one open, ReadFile would never see the end of
    // the output.
    CloseHandle(write_end);
    ProgramRun run;
    if (!started) {
        CloseHandle(read_end);
        run.status = 127;
        return run;
    }
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
        run.output.append(buffer, n);
    CloseHandle(read_end);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    // An exception status (a crash) is no normal exit.
    run.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    return run;
}

}  // namespace quillbrook::testing
#else

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace quillbrook::testing {

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir) {
    if (argv.empty()) throw std::invalid_argument("run_program needs a program");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == -1) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // The folder changes before execv, so a relative program path is looked up from
        // working_dir. 126 tells a failed chdir from a failed start.
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from
        // the parent.
        _exit(127);
    }
    close(out[1]);
    ProgramRun run;
    char buffer[4096];
    // 0 is the end of the output; a read broken off by a signal is tried again.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            run.output.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void kill_two_writers_after(std::chrono::microseconds run_for,
                            const std::function<void(int)>& write) {
    pid_t writers[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        writers[i] = fork();
        if (writers[i] < 0) break;
        if (writers[i] == 0) {
            for (;;) write(i);
        }
    }
    if (writers[0] > 0 && writers[1] > 0) std::this_thread::sleep_for(run_for);
    for (pid_t w : writers)
        if (w > 0) kill(w, SIGKILL);
    for (pid_t w : writers)
        if (w > 0) waitpid(w, nullptr, 0);
    if (writers[0] < 0 || writers[1] < 0) throw std::runtime_error("fork failed");
}

}  // namespace quillbrook::testing
#endif
