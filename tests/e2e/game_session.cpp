#include "tests/e2e/game_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quillbrook::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- ChildProcess ----------------------------------------------------------

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, const std::string& output) {
    // Both output streams of the child go to the output file; an empty name leaves them as
    // inherited. A program that cannot be executed does not throw here but shows up later as exit
    // status 127.
    ChildProcess child;
    child.pid_ = fork();
    if (child.pid_ < 0) throw std::runtime_error("fork failed");
    if (child.pid_ == 0) {
        for (const auto& kv : env) {
            // Splits at the first '=', so "ASAN_OPTIONS=detect_leaks=0" sets ASAN_OPTIONS to
            // "detect_leaks=0". An entry without '=' removes that variable.
            const auto eq = kv.find('=');
            if (eq == std::string::npos)
                unsetenv(kv.c_str());
            else
                setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
        }
        if (!output.empty()) {
            // Appending keeps the output of earlier runs in the same file. O_CLOEXEC closes this
            // descriptor at exec, while the copies made by dup2 do not carry the flag and stay
            // open.
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Takes args[0] as a path, without a PATH search, and returns only on failure.
        execv(args[0], args.data());
        // _exit skips the exit handlers and stream buffers copied from the test process.
        _exit(127);
    }
    return child;
}

// Clears the source's pid, or its destructor would kill the process that now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Ends the process held so far, which would otherwise run on with no owner.
        stop(0ms);
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop(0ms);
}

// Polls every 10 ms and gives the exit code, or 128 plus the signal number: a child ended by
// SIGKILL (9) reports 137. The status is kept because a reaped pid cannot be waited for again. The
// deadline is tested after waitpid, so a timeout of 0 still looks once; stop() and find_window()
// use that.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// With a grace period the child gets SIGTERM first and SIGKILL when the time is up; with none it
// gets SIGKILL at once. The pid stays reserved until the child is reaped, so a repeated signal
// cannot reach another process.
void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || wait(0ms)) return;
    kill(pid_, grace.count() > 0 ? SIGTERM : SIGKILL);
    if (!wait(grace)) {
        kill(pid_, SIGKILL);
        wait(10s);
    }
}

// ---- XServer -----------------------------------------------------------------

XServer::XServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The server writes the display number it chose to the descriptor given.
    xvfb_ = ChildProcess::spawn(
        {QB_XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
        {}, logs_.file("xvfb.log"));
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos)
        throw std::runtime_error("Xvfb did not start: " + read_file(logs_.file("xvfb.log")));
    // Appended: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary.
    display_ = std::string(":").append(number, 0, number.find('\n'));
    for (int i = 0; i < 200 && !x_.open(display_); ++i) std::this_thread::sleep_for(25ms);
    if (!x_.is_open()) throw std::runtime_error("cannot connect to Xvfb on " + display_);
}

// Our own connection goes first and the server last, so the window manager does not lose its
// display while running.
XServer::~XServer() {
    x_.close();
    wm_.stop();
    xvfb_.stop();
}

void XServer::start_window_manager() {
    wm_ = ChildProcess::spawn({QB_OPENBOX, "--sm-disable"}, {"DISPLAY=" + display_},
                              logs_.file("openbox.log"));
    // Ready once it has announced itself and maps a window of ours.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (x_.has_window_manager() && x_.maps_a_new_window(250ms)) return;
        std::this_thread::sleep_for(25ms);
    }
    throw std::runtime_error("the window manager did not start: " +
                             read_file(logs_.file("openbox.log")));
}

// The command passes through a shell, so callers quote special characters themselves. Errors are
// discarded and a failed command gives whatever it printed, often nothing, which find_window()
// takes as "not yet".
std::string XServer::xdotool(const std::string& args) const {
    const std::string cmd = "DISPLAY=" + display_ + " " + QB_XDOTOOL + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// ---- GameWindow ----------------------------------------------------------------

std::string built_game() {
    return QB_GAME_EXE;
}

GameWindow::GameWindow(XServer& server, const fs::path& data_root,
                       const std::vector<std::string>& extra_env,
                       const BeforeGameStart& before_start, SpeechServiceKind speech,
                       const std::string& program)
    : server_(server), speech_(speech), output_path_((data_root / "game-output.txt").string()) {
    // Under the sanitizer build the X libraries that SDL loads and unloads at
    // run time leak at exit where no suppression can name them; the program's
    // own leaks are checked by the in-process tests of its mains.
    std::vector<std::string> env = {"DISPLAY=" + server.display(),
                                    "LOCALAPPDATA=" + data_root.string(), "SDL_AUDIODRIVER=dummy",
                                    "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"};
    // The system voice through a speech service of the game's own, which works
    // without a sound device, rather than the machine's.
    const std::vector<std::string> speech_env = speech_.env();
    env.insert(env.end(), speech_env.begin(), speech_env.end());
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    if (before_start) {
        const std::vector<std::string> more = before_start(speech_.path());
        env.insert(env.end(), more.begin(), more.end());
    }
    process_ = ChildProcess::spawn({program.empty() ? built_game() : program}, env, output_path_);
    window_ = find_window();
}

// Returns 0 after 30 seconds, or as soon as the process has ended. If several windows match, the
// first is taken, since strtoul stops at the line break.
unsigned long GameWindow::find_window() {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        const std::string out = server_.xdotool("search --name '^Quillbrook$'");
        if (!out.empty()) return std::strtoul(out.c_str(), nullptr, 10);
        if (process_.wait(0ms)) return 0;  // it ended before showing a window
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

void GameWindow::key(const std::string& name) {
    // The key press names no window and goes to whichever has the focus.
    server_.xdotool("windowfocus " + std::to_string(window_));
    server_.xdotool("key " + name);
    std::this_thread::sleep_for(150ms);
}

// Coordinates count from the window's top-left corner, like those of the game's layout.
void GameWindow::mouse_to(Point p) {
    server_.xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(p.x) +
                    " " + std::to_string(p.y));
    std::this_thread::sleep_for(60ms);
}

void GameWindow::click_at(Point p, int button) {
    mouse_to(p);
    server_.xdotool("click " + std::to_string(button));
    std::this_thread::sleep_for(150ms);
}

void GameWindow::drag(Point from, Point to) {
    mouse_to(from);
    server_.xdotool("mousedown 1");
    std::this_thread::sleep_for(100ms);
    // A stop half-way gives the game motion with the button held before the target: from (100,
    // 600) to (300, 200) it passes (200, 400).
    mouse_to({(from.x + to.x) / 2, (from.y + to.y) / 2});
    mouse_to(to);
    server_.xdotool("mouseup 1");
    std::this_thread::sleep_for(200ms);
}

// Positive notches scroll down: 40 sends 40 presses of button 5. The pause starts once xdotool has
// finished, as xdotool() reads its output to the end.
void GameWindow::wheel(int notches) {
    // Buttons 4 and 5 are the wheel's up and down.
    const int button = notches > 0 ? 5 : 4;
    server_.xdotool("click --repeat " + std::to_string(notches > 0 ? notches : -notches) +
                    " --delay 20 " + std::to_string(button));
    std::this_thread::sleep_for(150ms);
}

Rgb GameWindow::pixel(Point p) {
    const std::uint32_t v = server_.x().pixel(window_, p.x, p.y);
    // Unpacks red, green and blue from the high byte down: 0x87CEEB gives 135, 206, 235.
    return Rgb{static_cast<std::uint8_t>((v >> 16) & 0xFF),
               static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}

// Looks every 50 ms; a timeout of 0 returns false without looking at all.
bool GameWindow::wait_pixel(Point p, Rgb want, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pixel(p) == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

XSession::Size GameWindow::size() {
    return server_.x().size(window_);
}

// A resize may finish after the input that caused it, so the size is polled as well.
bool GameWindow::wait_size(XSession::Size want, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (size() == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void GameWindow::screenshot(const std::string& name) {
    const fs::path dir = fs::current_path() / "screenshots";
    fs::create_directories(dir);
    const std::string cmd = "command -v import >/dev/null && DISPLAY=" + server_.display() +
                            " import -window " + std::to_string(window_) + " " +
                            (dir / name).string();
    // Pictures are an extra: without the import tool none is written and the test goes on.
    [[maybe_unused]] const int ignored = std::system(cmd.c_str());
}

// An empty result means the game was still running at the timeout; its process stays owned here
// and is killed on destruction.
std::optional<int> GameWindow::close(std::chrono::milliseconds timeout) {
    server_.x().close_window(window_);
    return process_.wait(timeout);
}

std::string GameWindow::output() const {
    std::error_code ec;
    return fs::exists(output_path_, ec) ? read_file(output_path_) : std::string();
}

// ---- EndToEndTest ----------------------------------------------------------------

void EndToEndTest::start_server(bool window_manager, const std::string& screen) {
    server = std::make_unique<XServer>(screen);
    if (window_manager) server->start_window_manager();
}

GameWindow& EndToEndTest::start_game(const std::vector<std::string>& extra_env,
                                     const BeforeGameStart& before_start, SpeechServiceKind speech,
                                     const std::string& program) {
    if (!server) start_server();
    game = std::make_unique<GameWindow>(*server, data.path(), extra_env, before_start, speech,
                                        program);
    EXPECT_NE(game->id(), 0u) << "no game window; status " << game->process().wait(0ms).value_or(-1)
                              << "\n"
                              << game->output() << "\n"
                              << log();
    return *game;
}

void EndToEndTest::close_and_expect_success() {
    const auto status = game->close();
    // Leaves this function before the empty status is read; the calling test itself continues.
    ASSERT_TRUE(status) << "the game did not end\n" << log();
    EXPECT_EQ(*status, 0) << game->output() << "\n" << log();
}

std::string EndToEndTest::path(const std::string& name) const {
    return (data_dir() / name).string();
}

// Used inside failure messages, so a game that ended before creating its log yields a placeholder
// instead of an exception.
std::string EndToEndTest::log() const {
    std::error_code ec;
    const fs::path p = data_dir() / "game.log";
    return fs::is_regular_file(p, ec) ? read_file(p) : std::string("(no game.log)");
}

}  // namespace quillbrook::testing
