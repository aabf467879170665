// End to end: the game under a Chinese input method, as most of its players
// run it: IBus with its pinyin engine active, which in Chinese mode takes every
// letter for its composition, on a D-Bus session of the test's own. The
// game's letter keys still act, and are heard through the fixture Tolk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/spoken_game.h"
#include "tests/support/temp_dir.h"

namespace quillbrook::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program to its end; its standard output and error.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const fs::path& scratch) {
    const fs::path out = scratch / "run-output.txt";
    fs::remove(out);
    ChildProcess child = ChildProcess::spawn(argv, env, out.string());
    if (!child.wait(20s)) throw std::runtime_error(argv[0] + " did not end");
    return fs::exists(out) ? read_file(out) : std::string();
}

// The value of NAME='value'; or NAME=value; in a shell's lines.
std::string shell_value(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name + "=");
    if (at == std::string::npos) return {};
    std::string value = text.substr(at + name.size() + 1);
    value = value.substr(0, value.find_first_of(";\n"));
    if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
    return value;
}

// A D-Bus session and an IBus daemon with the pinyin engine active, for a game
// whose HOME is `home`: their configuration and caches live there. Each daemon
// leads a process group of its own, and that group is ended with it, so the
// helpers it started end too and nothing else is touched.
class PinyinInputMethod {
  public:
    PinyinInputMethod(const fs::path& home, const std::string& display)
        : config_dir_((home / ".config").string()) {
        env_ = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config_dir_,
                "XDG_CACHE_HOME=" + (home / ".cache").string(), "GSETTINGS_BACKEND=memory",
                "IBUS_ADDRESS"};
        // The session, with no tie to the X server.
        std::vector<std::string> no_display = env_;
        no_display.push_back("DISPLAY");
        const std::string launched =
            run({QB_DBUS_LAUNCH, "--sh-syntax"}, no_display, scratch_.path());
        bus_address_ = shell_value(launched, "DBUS_SESSION_BUS_ADDRESS");
        const std::string pid = shell_value(launched, "DBUS_SESSION_BUS_PID");
        if (bus_address_.empty() || pid.empty())
            throw std::runtime_error("dbus-launch: " + launched);
        bus_pid_ = static_cast<pid_t>(std::stol(pid));
        env_.push_back("DISPLAY=" + display);
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
        daemon_ = ChildProcess::spawn(
            {QB_SETSID, QB_IBUS_DAEMON, "--panel=disable", "--emoji-extension=disable",
             "--cache=none", std::string("--config=") + QB_IBUS_MEMCONF},
            env_, (scratch_.path() / "ibus-daemon.log").string());
        // Ready once it answers with the engine it was asked for.
        for (const auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end && !daemon_.wait(0ms);
             std::this_thread::sleep_for(100ms)) {
            run({QB_IBUS, "engine", "libpinyin"}, env_, scratch_.path());
            if (engine() == "libpinyin") return;
        }
        const std::string log = read_file(scratch_.path() / "ibus-daemon.log");
        stop();
        throw std::runtime_error("IBus did not start with the pinyin engine: " + log);
    }
    ~PinyinInputMethod() { stop(); }
    PinyinInputMethod(const PinyinInputMethod&) = delete;
    PinyinInputMethod& operator=(const PinyinInputMethod&) = delete;

    // What a program needs to find them. SDL reads IBus's address from the
    // file the daemon writes under the configuration directory (it would take
    // an IBUS_ADDRESS for that file's name).
    std::vector<std::string> client_env() const {
        return {"XMODIFIERS=@im=ibus", "SDL_IM_MODULE", "IBUS_ADDRESS",
                "XDG_CONFIG_HOME=" + config_dir_, "DBUS_SESSION_BUS_ADDRESS=" + bus_address_};
    }
    // The engine IBus has active, as `ibus engine` names it.
    std::string engine() const {
        std::string out = run({QB_IBUS, "engine"}, env_, scratch_.path());
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    // The input context that has the keyboard focus, as IBus reports it.
    std::string focused_context() const {
        const std::string address = run({QB_IBUS, "address"}, env_, scratch_.path());
        return run(
            {QB_GDBUS, "call", "--address", address.substr(0, address.find('\n')), "--dest",
             "org.freedesktop.IBus", "--object-path", "/org/freedesktop/IBus", "--method",
             "org.freedesktop.DBus.Properties.Get", "org.freedesktop.IBus", "CurrentInputContext"},
            env_, scratch_.path());
    }

  private:
    static void end_group(pid_t leader) {
        if (leader <= 1 || getpgid(leader) != leader) return;
        ::kill(-leader, SIGTERM);
        for (int i = 0; i < 100 && ::kill(-leader, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
        ::kill(-leader, SIGKILL);
    }
    void stop() {
        // setsid made the daemon the leader of its own group; its engine and
        // helpers stay in it. Until the daemon is reaped its id stays taken,
        // so the group cannot be anyone else's.
        if (daemon_.started() && !daemon_.wait(0ms)) {
            const pid_t group = daemon_.pid();
            ::kill(-group, SIGTERM);
            siginfo_t info{};
            for (int i = 0; i < 150; ++i) {
                info.si_pid = 0;
                if (::waitid(P_PID, static_cast<id_t>(group), &info, WEXITED | WNOHANG | WNOWAIT) ==
                        0 &&
                    info.si_pid == group)
                    break;
                std::this_thread::sleep_for(20ms);
            }
            ::kill(-group, SIGKILL);
        }
        daemon_.stop();
        // The session's daemon leads its own group too, with what it started.
        end_group(bus_pid_);
        bus_pid_ = -1;
    }

    TempDir scratch_;
    std::string config_dir_;
    std::vector<std::string> env_;
    std::string bus_address_;
    pid_t bus_pid_ = -1;
    ChildProcess daemon_;
};

class InputMethod : public SpokenGame {
  protected:
    std::unique_ptr<PinyinInputMethod> ime;
};

TEST_F(InputMethod, LetterKeysActUnderAChineseInputMethod) {
    start_server();
    start({}, [this](const fs::path& home) {
        ime = std::make_unique<PinyinInputMethod>(home, server->display());
        return ime->client_env();
    });
    ASSERT_NE(game->id(), 0u);
    step("", {said("主菜单。共6项。开始游戏，普通模式")});
    // The game's window has the focus, and IBus an input context with it.
    server->xdotool("windowfocus --sync " + std::to_string(game->id()));
    EXPECT_NE(ime->focused_context().find("/org/freedesktop/IBus/InputContext_"), std::string::npos)
        << "the game never reached IBus: " << ime->focused_context();
    const std::vector<SpokenText> opening = spoken_after("Return", 3);
    ASSERT_EQ(opening.size(), 3u);
    EXPECT_EQ(opening[1].text.rfind("开始普通模式。", 0), 0u) << opening[1].text;

    // I reads the board, D draws, K answers that the meter is not full.
    step("i",
         {said("桌面三行三列。第1行：空、空、空。第2行：空、空、空。第3行：空、空、空。光标在第"
               "1行第1列。第2回合，普通模式。灵感0，共8。牌堆剩余51张，手牌3张。")});
    const std::vector<SpokenText> drawn = spoken_after("d", 2);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], said("桌面已清空，牌堆还剩48张、手上3张；全部打完才算胜利。"));
    EXPECT_EQ(drawn[1].text.rfind("抽到 3 张牌。手牌 3 张：", 0), 0u) << drawn[1].text;
    step("k", {said("灵感值还没满，暂时不能用 KEY。现在是0，需要8。")});
    // The pinyin engine was active the whole time.
    EXPECT_EQ(ime->engine(), "libpinyin");
    close_and_expect_success();
}

}  // namespace
}  // namespace quillbrook::testing
