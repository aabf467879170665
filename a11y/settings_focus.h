#pragma once
// The spoken forms of the settings screen's values, and the scroll step that
// keeps the focused control in view.
#include <string>

#include "ui/render/rect.h"
#include "ui/widgets/scroll_panel.h"

namespace quillbrook {

// "百分之%d" with v as a whole percentage (ties to even, no clamping), or "未知"
// for a value that is no finite number.
std::string _pct(double v);
// "开" or "关".
std::string _onoff(bool v);

// How far inside the panel's top and bottom edges a focused control must lie.
inline constexpr int kSettingsScrollMargin = 20;
// Moves the panel's offset just far enough that `r` lies within the margin of
// its edges (the top edge wins), within 0 and max_scroll, and refreshes the
// scroll bar.
void scroll_into_view(ScrollPanel& panel, const Rect& r);

}  // namespace quillbrook
