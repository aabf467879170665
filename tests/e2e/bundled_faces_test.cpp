// A copy of the game without the two faces the build puts beside it: it
// starts on the system's Chinese face, and the log names the bundled face the
// speech status line could not open and where it was sought, once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/game_session.h"
#include "ui/style/fonts.h"

namespace quillbrook::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using BundledFaces = EndToEndTest;

TEST_F(BundledFaces, ACopyWithoutItsFacesStartsAndLogsTheMissingFaceOnce) {
    TempDir folder;
    const fs::path copy = folder.path() / "quillbrook";
    fs::copy_file(built_game(), copy);
    ASSERT_FALSE(fs::exists(folder.path() / DEFAULT_FACE_FILE));

    GameWindow& w = start_game({}, {}, SpeechServiceKind::silent, copy.string());
    ASSERT_NE(w.id(), 0u);
    EXPECT_TRUE(w.wait_pixel({5, 5}, Colors::SKY_BLUE)) << "the main menu is drawn";
    const std::string logged =
        "ERROR:root:缺少随程序提供的字体 quillbrook-default-face.ttc（查找位置：" +
        (folder.path() / DEFAULT_FACE_FILE).string() + "）";
    for (int i = 0; i < 100 && log().find(logged) == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(300ms);  // many more frames ask for the face
    close_and_expect_success();

    const std::string text = log();
    std::size_t count = 0;
    for (std::size_t at = text.find(logged); at != std::string::npos;
         at = text.find(logged, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
}

}  // namespace
}  // namespace quillbrook::testing
