/*
 * Gives each screen, mode and event value a fixed lowercase text through overloads of value_of
 * that can run at compile time.
 */
#pragma once
// The screens, the kinds of game and the tags of the rules engine's results.
#include <string_view>

namespace quillbrook {

enum class GameState { MENU, PLAYING, WIN, LOSE, ABOUT, ACHIEVEMENTS, SETTINGS };
enum class GameMode { NORMAL, ENDLESS };
enum class GameEvent { CARD_ELIMINATED, TURN_INCREMENT };

constexpr std::string_view value_of(GameState s) {
    switch (s) {
        case GameState::MENU: return "menu";
        case GameState::PLAYING: return "playing";
        case GameState::WIN: return "win";
        case GameState::LOSE: return "lose";
        case GameState::ABOUT: return "about";
        case GameState::ACHIEVEMENTS: return "achievements";
        case GameState::SETTINGS: return "settings";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return {};
}

constexpr std::string_view value_of(GameMode m) {
    // Anything but NORMAL reads as endless, so a third mode would need its own case.
    return m == GameMode::NORMAL ? "normal" : "endless";
}

constexpr std::string_view value_of(GameEvent e) {
    return e == GameEvent::CARD_ELIMINATED ? "card_eliminated" : "turn_increment";
}

}  // namespace quillbrook
