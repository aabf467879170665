// End to end: the built game in an X window under Xvfb, driven by xdotool the
// way a player's mouse drives it; pixels are read back from the X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/json_text.h"
#include "core/game_settings.h"
#include "tests/e2e/xwin.h"
#include "tests/support/temp_dir.h"
#include "ui/screens/game_ui.h"
#include "ui/screens/menu_ui.h"

namespace quillbrook::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child; nothing when it is still running after the timeout.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        display_name = ":" + std::to_string(90 + getpid() % 800);
        xvfb = spawn({QB_XVFB, display_name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
        for (int i = 0; i < 200 && !x.open(display_name); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(x.is_open()) << "Xvfb did not start";
    }
    void TearDown() override {
        if (game > 0 && !wait_exit(game, 0ms)) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
        x.close();
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }

    void start_game() {
        // Under the sanitizer build the X libraries that SDL loads and unloads
        // at run time leak at exit where no suppression can name them; the
        // program's own leaks are checked by the in-process tests of its mains.
        env = {"DISPLAY=" + display_name, "LOCALAPPDATA=" + data.str(), "SDL_AUDIODRIVER=dummy",
               "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"};
        game = spawn({QB_GAME_EXE}, env);
        window = find_window();
        ASSERT_NE(window, 0u) << "no game window";
    }

    std::string xdotool(const std::string& args) {
        const std::string cmd = "DISPLAY=" + display_name + " " + QB_XDOTOOL + " " + args;
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }

    unsigned long find_window() {
        for (int i = 0; i < 100; ++i) {
            const std::string out = xdotool("search --name '^Quillbrook$'");
            if (!out.empty()) return std::strtoul(out.c_str(), nullptr, 10);
            std::this_thread::sleep_for(100ms);
        }
        return 0;
    }

    void mouse_to(Point p) {
        xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(p.x) + " " +
                std::to_string(p.y));
        std::this_thread::sleep_for(60ms);
    }
    void click_at(Point p) {
        mouse_to(p);
        xdotool("click 1");
        std::this_thread::sleep_for(150ms);
    }
    void drag(Point from, Point to) {
        mouse_to(from);
        xdotool("mousedown 1");
        std::this_thread::sleep_for(100ms);
        mouse_to({(from.x + to.x) / 2, (from.y + to.y) / 2});
        mouse_to(to);
        xdotool("mouseup 1");
        std::this_thread::sleep_for(200ms);
    }

    Rgb pixel(Point p) {
        const std::uint32_t v = x.pixel(window, p.x, p.y);
        return Rgb{static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                   static_cast<std::uint8_t>(v & 0xFF)};
    }
    bool wait_pixel(Point p, Rgb want, std::chrono::milliseconds timeout = 5000ms) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (pixel(p) == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // For people to look at: saved when ImageMagick's import is installed.
    void screenshot(const std::string& name) {
        const fs::path dir = fs::current_path() / "screenshots";
        fs::create_directories(dir);
        const std::string cmd = "command -v import >/dev/null && DISPLAY=" + display_name +
                                " import -window " + std::to_string(window) + " " + (dir / name).string();
        std::system(cmd.c_str());
    }

    void close_window() { x.close_window(window); }

    std::string path(const char* name) { return (data.path() / "Quillbrook" / name).string(); }

    TempDir data;
    std::string display_name;
    std::vector<std::string> env;
    pid_t xvfb = -1, game = -1;
    XSession x;
    unsigned long window = 0;
};

TEST_F(EndToEnd, AGameIsStartedAndACardDraggedOntoTheTable) {
    start_game();
    GameSettings settings;
    const MenuUI menu(900, 700);
    const GameUI play(900, 700, settings);
    const Point start = menu.buttons.at("start").rect.center();
    // The menu: sky-blue background.
    ASSERT_TRUE(wait_pixel({5, 5}, Colors::SKY_BLUE));
    screenshot("menu.png");
    click_at(start);
    // The game: the top-left table cell is white.
    const Rect cell = play.cell_rect(1, 1);
    ASSERT_TRUE(wait_pixel({cell.x + 3, cell.y + 45}, Colors::WHITE)) << "no game screen";
    std::this_thread::sleep_for(600ms);  // the opening hand's flip
    drag(play.hand_slot_rect(0).center(), cell.center());
    // A card lies in the cell: its black outline 2 pixels inside the cell's edge.
    EXPECT_TRUE(wait_pixel({cell.x + 3, cell.y + 45}, Colors::BLACK)) << "the card did not stay";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(pixel({cell.x + 3, cell.y + 45}), Colors::BLACK);
    screenshot("card_on_table.png");

    close_window();
    const auto status = wait_exit(game, 10s);
    ASSERT_TRUE(status) << "the game did not end";
    EXPECT_EQ(*status, 0);
    game = -1;

    EXPECT_EQ(read_file(path("settings.json")), json_text::dump_pretty(GameSettings{}.to_dict()));
    EXPECT_TRUE(fs::exists(path("achievements.json")));
    const std::string log = read_file(path("game.log"));
    EXPECT_NE(log.find("INFO:root:已加载设置：" + path("settings.json")), std::string::npos) << log;
}

TEST_F(EndToEnd, ADamagedSettingsFileIsReportedAndCopiedAsideTwiceAtStart) {
    fs::create_directories(data.path() / "Quillbrook");
    write_file(path("settings.json"), "{\"music_volume\": ");
    start_game();
    ASSERT_TRUE(wait_pixel({5, 5}, Colors::SKY_BLUE));
    close_window();
    const auto status = wait_exit(game, 10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    game = -1;
    const std::string log = read_file(path("game.log"));
    std::size_t errors = 0;
    for (std::size_t at = log.find("ERROR:root:读取设置文件失败: "); at != std::string::npos;
         at = log.find("ERROR:root:读取设置文件失败: ", at + 1))
        ++errors;
    EXPECT_EQ(errors, 2u) << log;
    EXPECT_EQ(read_file(path("settings.json.corrupt.bak")), "{\"music_volume\": ");
    std::size_t stamped = 0;
    for (const auto& e : fs::directory_iterator(data.path() / "Quillbrook"))
        if (e.path().filename().string().rfind("settings.json.", 0) == 0 &&
            e.path().filename().string() != "settings.json.corrupt.bak" && e.path().extension() == ".bak")
            ++stamped;
    EXPECT_EQ(stamped, 1u) << "the second load takes the time-stamped name";
}

}  // namespace
}  // namespace quillbrook::testing
