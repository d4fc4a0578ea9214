// The parts of the mark-up message box that need no window: mark-up parsing,
// button sets, the text measurement and the geometry of the box, keyboard
// choices, and the text and flags ShowMsg hands to the box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KMsgBox {

// Who owns a box and how it looks, where no window handle is given: the
// active window with the box's heading in front of the text, the same
// without the heading, or the same without a Close button. A mode from 3 up
// is the owning window's handle.
enum Owner : uintptr_t { kOwnerWithHeading = 0, kOwnerPlain = 1, kOwnerNoClose = 2 };


constexpr const char* kDefaultButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
constexpr const char* kDefaultCaptions = "|Error|Attention|Confirm|";

// flags word, laid out as MessageBoxA's
constexpr uint32_t kButtonSetMask = 0x0000000F;
constexpr uint32_t kIconMask = 0x000000F0;
constexpr uint32_t kDefButtonMask = 0x00000F00;
constexpr uint32_t kRight = 0x00080000;
constexpr uint32_t kRtlReading = 0x00100000;
constexpr uint32_t kNoClose = 0x10000000;

// result codes
enum Result { kNone = 0, kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

struct BoldRange {
    int start = 0, end = 0;  // 0-based offsets in the final text, CR and LF one each
    bool operator==(const BoldRange& o) const { return start == o.start && end == o.end; }
};

// "\\n", "\\t" (exact case), then "<P>", "<T>" (any case).
std::string ExpandMarkupEscapes(const std::string& text);
// Removes the bold tags and reports the ranges they enclosed.
std::string ParseBoldRanges(const std::string& text, std::vector<BoldRange>& ranges);
// The whole text preparation: escapes, the leading "<<b>", bold tags.
std::string PrepareText(const std::string& markup, std::vector<BoldRange>& ranges);
// A box's text as one line for a log: mark-up gone, every run of line
// breaks, tabs and blanks one blank, none at either end.
std::string OneLineText(const std::string& markup);

struct ButtonSpec {
    std::string caption;
    int result = 0;
};
// The buttons of a flags word, first to third, with captions from the list.
std::vector<ButtonSpec> ButtonsFor(uint32_t flags, const std::string& buttonList);
// Index of the default button (bits 8-11 modulo the number of buttons).
int DefaultButtonIndex(uint32_t flags, int buttonCount);
// Focus move: index k (negative counts from the end) taken modulo n.
int FocusIndex(int k, int buttonCount);

// Keyboard choices; -1 when no button is chosen.
int ButtonForSysChar(const std::vector<ButtonSpec>& buttons, char c);
int ButtonForLetterKey(const std::vector<ButtonSpec>& buttons, unsigned keyCode);

// Text measurement: widths of the lines (pixels, plain type) and the line height.
struct TextSize {
    int width = 0, height = 0;
};
std::vector<std::string> MeasuredLines(const std::string& text);
TextSize MeasureText(const std::vector<int>& lineWidths, int lineHeight);

// Box geometry from the text control's size, system metrics and work area.
struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};
struct Metrics {
    int cxFrame = 4, cyFrame = 4, cyCaption = 19;
};
Rect BoxRect(int textW, int textH, const Metrics& m, const Rect& workArea, int presetX, int presetY);
// The text control inside the box's client area (Cw x Ch).
Rect TextRect(int textW, int textH, int clientW, int clientH);
// Button i of n (0-based, left to right) in the client area.
Rect ButtonRect(int index, int count, int clientW, int clientH);

// What ShowMsg hands to the box: the text with its heading, and the flags.
struct Prepared {
    std::string text;
    uint32_t flags = 0;
};
Prepared PrepareShowMsg(uintptr_t mode, const std::string& text, const std::string& caption, int charset, uint32_t flags);

}  // namespace KMsgBox
