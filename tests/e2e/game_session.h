#pragma once
// End-to-end runs of the built game, for every end-to-end suite: an X server of
// its own per test (Xvfb numbers its display itself, so parallel runs never
// collide), a window manager where window behaviour matters, a temporary data
// directory, the game started with extra environment, keys and clicks through
// xdotool, pixels and sizes read back from the server, the window closed as a
// window manager's close button does, and the exit status.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/xwin.h"
#include "tests/support/speech_service.h"
#include "tests/support/temp_dir.h"
#include "ui/render/rect.h"
#include "ui/style/palette.h"

namespace quillbrook::testing {

// A child process. Dropped while still running, it is killed and reaped.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Runs argv[0] with this process's environment plus `env` ("NAME=value";
    // "NAME" alone removes the variable);
    // standard output and error are appended to `output` when it is given.
    static ChildProcess spawn(const std::vector<std::string>& argv,
                              const std::vector<std::string>& env = {},
                              const std::string& output = {});
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // The exit status (128 + the signal's number after a signal), or nothing
    // while it is still running when `timeout` has passed.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it has not ended within `grace`; reaped.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb with one screen, and on request a window manager on it.
class XServer {
  public:
    explicit XServer(const std::string& screen = "1280x1024x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    XSession& x() { return x_; }
    // Starts openbox and waits until it manages the screen.
    void start_window_manager();
    // Runs xdotool on this display with these arguments; returns its output.
    std::string xdotool(const std::string& args) const;

  private:
    TempDir logs_;
    ChildProcess xvfb_, wm_;
    std::string display_;
    XSession x_;
};

// Runs once the game's HOME exists and before the game starts, to set up what
// the game is to find there (a service of the test's own); returns more
// environment for the game.
using BeforeGameStart = std::function<std::vector<std::string>(const std::filesystem::path& home)>;

// The built game's executable, in the build's bin/ beside its faces.
std::string built_game();

// The built game in its window on a server, with a data directory of its own
// under `data_root` (given as LOCALAPPDATA), and a HOME of its own whose
// speech service works headless (silent, or capturing every text); that
// service is stopped with the window.
// `program` is another copy of the executable to start (default: built_game()).
class GameWindow {
  public:
    GameWindow(XServer& server, const std::filesystem::path& data_root,
               const std::vector<std::string>& extra_env = {},
               const BeforeGameStart& before_start = {},
               SpeechServiceKind speech = SpeechServiceKind::silent,
               const std::string& program = {});
    ~GameWindow() = default;

    // 0 when no window came up (the process then has ended or hangs).
    unsigned long id() const { return window_; }
    ChildProcess& process() { return process_; }
    // The HOME of the game's speech service.
    const SpeechHome& speech() const { return speech_; }

    // Keys by xdotool's names ("F11", "Escape"), sent to the focused window.
    void key(const std::string& name);
    void mouse_to(Point p);
    void click_at(Point p, int button = 1);
    void drag(Point from, Point to);
    // Wheel notches over the pointer: positive scrolls down.
    void wheel(int notches);

    Rgb pixel(Point p);
    bool wait_pixel(Point p, Rgb want,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    XSession::Size size();
    bool wait_size(XSession::Size want,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // For people to look at, in ./screenshots, when ImageMagick's import is installed.
    void screenshot(const std::string& name);

    // Sends WM_DELETE_WINDOW and waits for the exit status (nothing when the
    // game has not ended in time).
    std::optional<int> close(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // What the game wrote on its standard output and error.
    std::string output() const;

  private:
    unsigned long find_window();

    XServer& server_;
    // Outlives the game, so the service it started is stopped after it.
    SpeechHome speech_;
    std::string output_path_;
    ChildProcess process_;
    unsigned long window_ = 0;
};

// A test with an X server, optionally a window manager, and a data directory.
class EndToEndTest : public ::testing::Test {
  protected:
    // Starts the server; with `window_manager`, openbox on it.
    void start_server(bool window_manager = false, const std::string& screen = "1280x1024x24");
    // Starts the game (and a server without a window manager if none runs yet);
    // fails the test when no window comes up. `program` as for GameWindow.
    GameWindow& start_game(const std::vector<std::string>& extra_env = {},
                           const BeforeGameStart& before_start = {},
                           SpeechServiceKind speech = SpeechServiceKind::silent,
                           const std::string& program = {});
    // Closes the window and expects status 0.
    void close_and_expect_success();

    // A file in the game's data directory.
    std::string path(const std::string& name) const;
    std::filesystem::path data_dir() const { return data.path() / "Quillbrook"; }
    std::string log() const;

    TempDir data;
    std::unique_ptr<XServer> server;
    std::unique_ptr<GameWindow> game;
};

}  // namespace quillbrook::testing
