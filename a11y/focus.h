#pragma once
// The keyboard focus ring of the current screen: an ordered list of items, one
// focused, moved with wrap-around, jumped to either end or to the neighbouring
// group, activated and adjusted; every move speaks the item that receives the
// focus. Items read their rectangle and value through getters at the moment of
// use, so they follow controls that a scroll panel or a rebuild moves.
#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_settings.h"
#include "ui/render/rect.h"

namespace quillbrook {

class Narrator;

// The text an action wants spoken, or nothing to have the item spoken again.
using FocusAction = std::function<std::optional<std::string>()>;
using FocusAdjust = std::function<std::optional<std::string>(int step)>;

// One focusable item. Lists build these with designated initialisers, naming
// every field after the label.
struct FocusEntry {
    std::string key = {};    // unique within its list, with a screen prefix ("menu:start")
    std::string label = {};  // the spoken name
    // "item", "heading", "button", "toggle" or "slider"; only "toggle" and
    // "button" change behaviour (Left and Right run their Enter action).
    std::string kind = "item";
    // Every field has a default, so lists may name only the fields they use.
    std::function<std::optional<Rect>()> get_rect = {};
    std::function<std::optional<std::string>()> get_value = {};
    FocusAction on_enter = {};
    FocusAdjust on_adjust = {};
    std::function<void()> on_page = {};  // stored only
    int group = 0;                       // section, for Page Up and Page Down
    bool disabled = false;

    // The getters' results; nothing without a getter or when it fails.
    std::optional<Rect> rect() const;
    std::optional<std::string> value() const;
    // Label, value (when not empty) and "不可用" (when disabled), joined by "，".
    std::string spoken_text() const;
};

class FocusManager {
  public:
    FocusManager(Narrator& narrator, GameSettings& settings);

    // Replaces the list, keeping the focus on the item with the same key where
    // there is one, else on the same position clamped into the new list.
    void sync(std::vector<FocusEntry> entries);
    // The focused entry (clamping `index` into range), or null on an empty ring.
    const FocusEntry* current();

    void move(int delta, bool announce = true);
    // "home": the first entry; anything else: the last.
    void jump(std::string_view where);
    void next_group(int delta);
    void activate();
    void adjust(int delta);
    void announce_current();
    void announce_position();
    // The focus frame, while `active` and the focused entry has a rectangle.
    void draw(SDL_Surface* screen);

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    Narrator& narrator;
    GameSettings& settings;
    // Shared, so that an entry and its action outlive a rebuild of the list that
    // the action itself causes.
    std::vector<std::shared_ptr<const FocusEntry>> entries;
    int index = 0;
    std::vector<std::string> _keys;
    // Whether the focus frame is drawn; every key works the same either way.
    bool active;

  private:
    void _say(const std::string& text);
};

}  // namespace quillbrook
