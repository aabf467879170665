#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/entry.h"
#include "base/exit_request.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "tests/app/controller_fixture.h"

namespace quillbrook::testing {
namespace {

// The mains open the media library themselves.
class Entry : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        media::shutdown();
    }
    MainOptions options(std::function<void(GameController&, int)> each_frame) {
        MainOptions o;
        o.parts = parts();
        o.after_frame = [this, each_frame](GameController& g) { each_frame(g, frames++); };
        return o;
    }
    static void push_quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    int frames = 0;
};

TEST_F(Entry, ClosingTheWindowEndsWithStatusZeroAfterOneMoreFrame) {
    int quits_seen = 0;
    auto o = options([&](GameController& g, int frame) {
        if (frame == 0) {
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

TEST_F(Entry, TheExitEntryEndsWithStatusZeroSkippingTheEndOfTheLoop) {
    logging::ScopedCapture cap;
    auto o = options([&](GameController& g, int frame) {
        if (frame == 1) {
            SDL_Event e = press(g.menu_ui->buttons.at("exit").rect.center());
            SDL_PushEvent(&e);
        }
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

TEST_F(Entry, TheBrowserBuildLeavesTheStartToTheHostAndYieldsEachFrame) {
    web::ScopedBrowserBuild browser;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_entry_guard(0, nullptr, {}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Quillbrook - Web版\n");
    const int before = web::yield_count();
    int mixer_open = 0, frequency = 0, channels = 0;
    Uint16 format = 0;
    auto o = options([&](GameController&, int frame) {
        if (frame == 0) mixer_open = Mix_QuerySpec(&frequency, &format, &channels);
        if (frame == 2) push_quit();
    });
    async_main(o);
    EXPECT_EQ(web::yield_count() - before, 4);
    // The host opened the audio for the sound manager, in its effects' format.
    EXPECT_EQ(mixer_open, 1);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(format, AUDIO_S16SYS);
    EXPECT_EQ(channels, 2);
    EXPECT_TRUE(journal.empty()) << "the browser main shuts only the media library down";
    EXPECT_FALSE(media::is_initialised());
}

}  // namespace
}  // namespace quillbrook::testing
