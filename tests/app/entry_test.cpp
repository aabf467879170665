#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

#include "app/entry.h"
#include "base/exit_request.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "tests/app/controller_fixture.h"
#include "tests/support/fixture_libs.h"

namespace quillbrook::testing {
namespace {

// Collects what the self-test prints so that it can be compared with the report file. Text is
// stored as soon as it is written, so flush has nothing to do.
struct CaptureText : console::TextStream {
    void write(std::string_view t) override { text += t; }
    void flush() override {}
    std::string text;
};

// The mains open the media library themselves.
class Entry : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The base fixture leaves the library open. Closing it here lets the main under test do
        // its own opening, and the later is_initialised checks then speak about that main.
        media::shutdown();
    }
    MainOptions options(std::function<void(GameController&, int)> each_frame) {
        MainOptions o;
        o.parts = parts();
        // Passes the old value and then counts up, so the first frame is number 0 and frames ends
        // as the number of completed frames. A frame left by an exception before this hook is not
        // counted.
        o.after_frame = [this, each_frame](GameController& g) { each_frame(g, frames++); };
        return o;
    }
    static void push_quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        // SDL copies the event into its queue, so a local variable is enough.
        SDL_PushEvent(&e);
    }
    int frames = 0;
};

TEST_F(Entry, ClosingTheWindowEndsWithStatusZeroAfterOneMoreFrame) {
    int quits_seen = 0;
    auto o = options([&](GameController& g, int frame) {
        if (frame == 0) {
            // Two close events arrive together and must still cause one shutdown. They are pushed
            // after frame 0, frame 1 reads them and is drawn to its end, and so frames becomes 2.
            push_quit();
            push_quit();
        }
        (void)g;
    });
    const int status = run_entry_guard(0, nullptr, o);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(frames, 2) << "the frame that saw the close is still drawn";
    EXPECT_EQ(journal, std::vector<std::string>{"shutdown, media up"});
    EXPECT_FALSE(media::is_initialised());
    (void)quits_seen;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "assets" / "music"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "assets" / "sounds"));
}

TEST_F(Entry, TextInputIsOffFromTheFirstFrameOn) {
    // SDL starts text input with its video part; an input method would then
    // take the letter keys the game plays with.
    std::vector<bool> active;
    auto o = options([&](GameController&, int frame) {
        active.push_back(SDL_IsTextInputActive() == SDL_TRUE);
        if (frame == 0) push_quit();
    });
    EXPECT_EQ(run_entry_guard(0, nullptr, o), 0);
    EXPECT_EQ(active, (std::vector<bool>{false, false}));
}

TEST_F(Entry, TheExitEntryEndsWithStatusZeroSkippingTheEndOfTheLoop) {
    logging::ScopedCapture cap;
    auto o = options([&](GameController& g, int frame) {
        if (frame == 1) {
            SDL_Event e = press(g.menu_ui->buttons.at("exit").rect.center());
            // The press is queued after frame 1 and handled in frame 2, where the exit request
            // leaves the loop before the hook runs. That is why the count stays at 2.
            SDL_PushEvent(&e);
        }
        // A way out if the click fails to end the program; the test then fails on its counts
        // instead of running forever.
        if (frame > 10) push_quit();
    });
    EXPECT_EQ(run_entry_guard(0, nullptr, o), 0);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(journal, std::vector<std::string>{"shutdown, media up"}) << "shut down once, by the entry";
    EXPECT_TRUE(cap.at(logging::Level::ERROR).empty());
    EXPECT_FALSE(media::is_initialised());
}

TEST_F(Entry, AnErrorInAFrameEndsWithStatusOneAndOneRecord) {
    logging::ScopedCapture cap;
    auto o = options([&](GameController&, int frame) {
        // Thrown from the hook, it passes through the main loop like an error in the game's own
        // frame code.
        if (frame == 2) throw std::runtime_error("frame boom");
    });
    EXPECT_EQ(run_entry_guard(0, nullptr, o), 1);
    const auto errors = cap.at(logging::Level::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ERROR:root:游戏异常退出\nstd::runtime_error: frame boom");
    EXPECT_TRUE(journal.empty()) << "the accessibility layer is not shut down on this path";
    EXPECT_FALSE(media::is_initialised());
}

TEST_F(Entry, StartUpLogsToTheDataDirectoryAndADamagedFileIsReportedTwice) {
    TempDir data;
    ScopedEnv local("LOCALAPPDATA", data.str().c_str());
    const auto saved_sinks = logging::root().sinks();
    const auto saved_level = logging::root().level();
    start_up(nullptr);
    const ProgramPaths p = program_paths();
    EXPECT_EQ(p.data_dir, (data.path() / "Quillbrook").string());
    write_file(p.settings_path, "{broken");
    clock::ScopedFakeWallClock wall(1800000000.0);
    auto o = options([&](GameController&, int frame) {
        if (frame == 0) push_quit();
    });
    EXPECT_EQ(run_entry_guard(0, nullptr, o), 0);
    logging::configure(saved_level, saved_sinks.empty() ? nullptr : saved_sinks.front());
    const std::string log = read_file(p.log_path);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_EQ(log.find("ERROR:root:读取设置文件失败: "), 0u) << log;
    EXPECT_NE(log.find("WARNING:root:设置文件已损坏，已备份到 " + p.settings_path + ".corrupt.bak\n"), std::string::npos);
    EXPECT_NE(log.find("WARNING:root:设置文件已损坏，已备份到 " + p.settings_path + ".1800000000.bak\n"), std::string::npos);
    EXPECT_EQ(read_file(p.settings_path), "{broken") << "nothing changed a setting, so nothing was saved";
}

#ifndef _WIN32
// The speech service's socket, or a pipe whose reader quit: after the start-up
// a write to it fails, and the program goes on.
TEST(EntryStartUp, AWriteWithNoReaderLeftIsAFailedWriteNotTheEnd) {
    in_fresh_process([] {
        TempDir data;
        ScopedEnv local("LOCALAPPDATA", data.str().c_str());
        std::signal(SIGPIPE, SIG_DFL);
        start_up(nullptr);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        errno = 0;
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        ::close(ends[1]);
    });
}
#endif

TEST_F(Entry, TheBrowserBuildLeavesTheStartToTheHostAndYieldsEachFrame) {
    web::ScopedBrowserBuild browser;
    ::testing::internal::CaptureStdout();
    // In a browser build this entry only prints its line and returns 0. The game itself is started
    // by async_main, called below.
    EXPECT_EQ(run_entry_guard(0, nullptr, {}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Quillbrook - Web版\n");
    const int before = web::yield_count();
    int mixer_open = 0, frequency = 0, channels = 0;
    Uint16 format = 0;
    auto o = options([&](GameController&, int frame) {
        // Asked during a frame because the mixer is closed again by the time async_main returns.
        // Mix_QuerySpec returns how often the device was opened, so 1 means exactly once.
        if (frame == 0) mixer_open = Mix_QuerySpec(&frequency, &format, &channels);
        if (frame == 2) push_quit();
    });
    async_main(o);
    // The close is pushed after frame 2 and seen in frame 3, so frames 0 to 3 run and each yields
    // once. The difference is taken because the counter keeps its value from earlier runs.
    EXPECT_EQ(web::yield_count() - before, 4);
    // The host opened the audio for the sound manager, in its effects' format.
    EXPECT_EQ(mixer_open, 1);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(format, AUDIO_S16SYS);
    EXPECT_EQ(channels, 2);
    EXPECT_TRUE(journal.empty()) << "the browser main shuts only the media library down";
    EXPECT_FALSE(media::is_initialised());
}

TEST(EntryArguments, TheSelfTestIsAskedForByWholeWordsAnywhere) {
    struct Case {
        std::vector<const char*> argv;
        // Three outcomes in one value: empty starts the game, false asks for the full self-test
        // and true for the quiet one. --quiet alone therefore stays empty.
        std::optional<bool> quiet;  // nothing: the game
    };
    const Case cases[] = {
        {{"quillbrook"}, std::nullopt},
        {{"quillbrook", "--selftest"}, false},
        {{"quillbrook", "--selftest", "--quiet"}, true},
        {{"quillbrook", "--quiet", "x", "--selftest"}, true},
        {{"quillbrook", "--quiet"}, std::nullopt},
        {{"quillbrook", "--selftest=1", "-selftest", "--SELFTEST"}, std::nullopt},
        {{"--selftest"}, std::nullopt},  // the program's own name is no argument
        {{"quillbrook", "--selftest", "--quiet=yes"}, false},
    };
    for (const Case& c : cases) {
        const auto request = selftest_request(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(request.has_value(), c.quiet.has_value()) << ::testing::PrintToString(c.argv);
        // If only one side holds a value, the check above has already reported it, and reading the
        // empty one would be undefined.
        if (request && c.quiet) {
            EXPECT_EQ(request->quiet, *c.quiet);
        }
    }
}

// The self-test runs instead of the game: no window, no media library, the
// report in the program's data directory and its status as the process's.
TEST_F(Entry, SelfTestRunsInsteadOfTheGame) {
    // Both rounds write to the same selftest.log. The second report must equal the second round's
    // output alone, so the file has to be replaced and not appended to.
    for (const bool quiet : {false, true}) {
        auto o = options([](GameController&, int) { ADD_FAILURE() << "a frame ran"; });
        auto out = std::make_shared<CaptureText>();
        // Returns no speech output for any name, so the result does not depend on the speech
        // software installed on the machine.
        o.selftest.outputs = [](std::string_view, const LogAdapter&) {
            return std::unique_ptr<SpeechOutput>();
        };
        o.selftest.standard_output = out;
        o.selftest.attach_console = [] { return std::shared_ptr<console::TextStream>(); };
        std::vector<char*> argv = {const_cast<char*>("quillbrook"),
                                   const_cast<char*>("--selftest")};
        if (quiet) argv.push_back(const_cast<char*>("--quiet"));
        EXPECT_EQ(run_entry_guard(static_cast<int>(argv.size()), argv.data(), o), 0);
        EXPECT_EQ(frames, 0);
        EXPECT_FALSE(media::is_initialised());
        const std::string report = testing::read_text_file(dir.path() / "selftest.log");
        EXPECT_EQ(report, out->text);
        EXPECT_NE(report.find("\nshutdown() 完成\n"), std::string::npos) << report;
        // The section about silent backend calls must appear in the quiet round and be absent from
        // the other, so one comparison covers both.
        EXPECT_EQ(report.find("--- 各后端静默调用") != std::string::npos, quiet);
    }
}

}  // namespace
}  // namespace quillbrook::testing
