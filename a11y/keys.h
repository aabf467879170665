#pragma once
// The key sets every keyboard handler of the layer tests, and the F1 help.
// Keys are told apart by their SDL key code alone; modifiers play no part.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quillbrook {

struct A11yKeys {
    A11yKeys() = delete;

    static constexpr std::array<SDL_Keycode, 2> NAV_UP{SDLK_UP, SDLK_w};
    static constexpr std::array<SDL_Keycode, 2> NAV_DOWN{SDLK_DOWN, SDLK_s};
    static constexpr std::array<SDL_Keycode, 2> NAV_LEFT{SDLK_LEFT, SDLK_a};
    static constexpr std::array<SDL_Keycode, 2> NAV_RIGHT{SDLK_RIGHT, SDLK_d};
    static constexpr std::array<SDL_Keycode, 3> CONFIRM{SDLK_RETURN, SDLK_KP_ENTER, SDLK_SPACE};
    // Tested by no handler: Escape is the game controller's, Backspace the
    // global repeat key.
    static constexpr std::array<SDL_Keycode, 2> BACK{SDLK_ESCAPE, SDLK_BACKSPACE};

    template <std::size_t N>
    static constexpr bool in(const std::array<SDL_Keycode, N>& set, SDL_Keycode key) {
        return std::find(set.begin(), set.end(), key) != set.end();
    }
};

using HelpRow = std::pair<std::string_view, std::string_view>;

inline constexpr std::array<HelpRow, 11> A11Y_HELP_GLOBAL{{
    {"↑ ↓ ← →", "移动焦点（菜单、设置、成就、结算界面）"},
    {"回车 / 空格", "确认、激活、放置、消除"},
    {"Esc", "返回上一级 / 从对局返回主菜单"},
    {"Tab", "切换「鼠标模式 / 键盘导航模式」"},
    {"F1", "朗读这份帮助"},
    {"F2", "朗读当前界面与焦点状态"},
    {"F3", "开关语音朗读"},
    {"F4", "切换语音后端（自动 / Tolk / NVDA / 争渡 / SAPI）"},
    {"Backspace", "重读上一段"},
    {"Home / End", "跳到第一项 / 最后一项"},
    {"PageUp / PageDown", "上一个 / 下一个设置分组"},
}};

inline constexpr std::array<HelpRow, 8> A11Y_HELP_PLAY{{
    {"Tab", "在「桌面 / 手牌 / 牌堆 / 信息」之间切换区域"},
    {"↑ ↓ ← →", "在 3×3 桌面里移动光标；在手牌区切换手牌"},
    {"回车", "选中卡片 / 放下手牌 / 消除配对"},
    {"数字 1-9", "直接操作桌面对应格子（左上角是 1，按行从左到右）"},
    {"D", "从牌堆抽三张新手牌"},
    {"K", "灵感值满时，用 KEY 消除光标所在的那张牌"},
    {"I", "朗读当前局面（回合、灵感、手牌、桌面）"},
    {"Esc", "返回主菜单"},
}};

// The F1 text: both tables, one "key：description。" line per row, the lines
// joined by single spaces.
std::string a11y_help_text();

}  // namespace quillbrook
