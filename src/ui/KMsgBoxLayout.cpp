/*
 * Turns the box's mark-up into plain text with bold ranges, picks the buttons of a
 * MessageBoxA-style flags word, and computes the text size and the rectangles of box, text control
 * and buttons, all without a window. PrepareText chains ExpandMarkupEscapes and ParseBoldRanges,
 * and its result feeds both the rich-edit control and OneLineText's log line. The geometry shares
 * a 54-pixel band at the left and a 36-pixel button strip at the bottom.
 */
#include "ui/KMsgBoxLayout.h"

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace KMsgBox {

// Runs before ParseBoldRanges, so the bold offsets count each CR LF as two characters, as the
// control's text has them.
std::string ExpandMarkupEscapes(const std::string& text) {
    std::string s = Utils::Replace(text, "\\\\n", "\r\n");
    s = Utils::Replace(s, "\\\\t", "\t");
    s = Utils::ReplaceCI(s, "<P>", "\r\n");
    return Utils::ReplaceCI(s, "<T>", "\t");
}

// Erasing the same spans from the upper-cased copy keeps a position valid in both. Example:
// "a<b>bc</b>d" records {1, 3} and leaves "abcd" with "bc" bold.
std::string ParseBoldRanges(const std::string& text, std::vector<BoldRange>& ranges) {
    ranges.clear();
    std::string s = text, upper = Utils::UpperCase(text);
    for (;;) {
        const size_t open = upper.find("<B>");
        if (open == std::string::npos) break;
        s.erase(open, 3);
        upper.erase(open, 3);
        const size_t close = upper.find("</B>");
        // A pair counts only when the first remaining </B> is not before the <B>; otherwise the
        // <B> goes without a range.
        if (close != std::string::npos && close >= open) {
            s.erase(close, 4);
            upper.erase(close, 4);
            ranges.push_back({int(open), int(close)});
        }
    }
    // Closing tags left over are removed without a range.
    for (size_t at; (at = upper.find("</B>")) != std::string::npos;) {
        s.erase(at, 4);
        upper.erase(at, 4);
    }
    return s;
}

std::string PrepareText(const std::string& markup, std::vector<BoldRange>& ranges) {
    std::string s = ExpandMarkupEscapes(markup);
    // Headed text from PrepareShowMsg starts this way; dropping one '<' leaves a plain bold tag
    // for the heading.
    if (s.compare(0, 4, "<<b>") == 0) s.erase(0, 1);
    return ParseBoldRanges(s, ranges);
}

std::string OneLineText(const std::string& markup) {
    std::vector<BoldRange> ranges;
    const std::string text = PrepareText(markup, ranges);
    std::string line;
    bool blank = false;
    // blank is set only once the line has a character and is written only before the next one.
    // Example: "\r\n A\tB " gives "A B".
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

std::vector<ButtonSpec> ButtonsFor(uint32_t flags, const std::string& buttonList) {
    struct Entry {
        int item, result;
    };
    // Indexed by the low four bits of the flags; each entry pairs a position in the button list
    // with the button's result.
    static const std::vector<Entry> sets[] = {
        {{0, kOk}},
        {{0, kOk}, {1, kCancel}},
        {{4, kAbort}, {5, kRetry}, {6, kIgnore}},
        {{2, kYes}, {3, kNo}, {1, kCancel}},
        {{2, kYes}, {3, kNo}},
        {{5, kRetry}, {1, kCancel}},
    };
    const uint32_t set = flags & kButtonSetMask;
    std::vector<ButtonSpec> out;
    // Sets from 6 up give no buttons.
    if (set >= sizeof sets / sizeof sets[0]) return out;
    for (const Entry& e : sets[set]) out.push_back({DelimitedList::GetItem(buttonList, e.item, ""), e.result});
    return out;
}

int DefaultButtonIndex(uint32_t flags, int buttonCount) {
    if (buttonCount <= 0) return 0;
    // Example: 0x100 with Yes and No gives 1, the second button; with one button it wraps to 0.
    return int((flags & kDefButtonMask) >> 8) % buttonCount;
}

int FocusIndex(int k, int buttonCount) {
    if (buttonCount <= 0) return 0;
    // Example with 3 buttons: -1 gives 2, 3 gives 0, -5 becomes -2 and then 1.
    if (k < 0) k += buttonCount;
    k %= buttonCount;
    return k < 0 ? k + buttonCount : k;
}

int ButtonForSysChar(const std::vector<ButtonSpec>& buttons, char c) {
    int chosen = -1;
    const char up = char(Utils::UpperCase(std::string(1, c))[0]);
    // Walks backwards so the lowest matching index wins, unlike ButtonForLetterKey, where the last
    // match wins.
    for (int i = int(buttons.size()) - 1; i >= 0; --i) {
        const std::string& cap = buttons[size_t(i)].caption;
        if (cap.size() >= 2 && (cap[1] == c || cap[1] == up)) chosen = i;
    }
    return chosen;
}

int ButtonForLetterKey(const std::vector<ButtonSpec>& buttons, unsigned keyCode) {
    // Only the letter keys: their virtual-key codes are 'A' to 'Z'. The codes
    // of 'a' to 'z' belong to the numeric keypad and the function keys.
    if (keyCode < 'A' || keyCode > 'Z') return -1;
    const char key = char(keyCode);
    int chosen = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const std::string& cap = buttons[i].caption;
        const size_t amp = cap.find('&');
        const size_t at = amp == std::string::npos ? 0 : amp + 1;
        if (at < cap.size() && Utils::UpperCase(cap.substr(at, 1))[0] == key) chosen = int(i);
    }
    return chosen;
}

std::vector<std::string> MeasuredLines(const std::string& text) {
    // Empty text still measures as one line's height.
    const std::string t = text.empty() ? " " : text;
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t at = t.find("\r\n", start);
        if (at == std::string::npos) {
            // a last empty line after a final CR LF is not counted
            if (start < t.size()) lines.push_back(t.substr(start));
            break;
        }
        lines.push_back(t.substr(start, at - start));
        start = at + 2;
    }
    return lines;
}

TextSize MeasureText(const std::vector<int>& lineWidths, int lineHeight) {
    TextSize s;
    for (int w : lineWidths) {
        if (w + 10 > s.width) s.width = w + 10;
        // One row per started 600 pixels allows for wrapping. Example: widths 650 and 100 with
        // height 13 give 600 x 39.
        s.height += (w / 600 + 1) * lineHeight;
    }
    if (s.width > 600) s.width = 600;
    return s;
}

Rect BoxRect(int textW, int textH, const Metrics& m, const Rect& work, int presetX, int presetY) {
    Rect r;
    // Example: text 150 x 26, frames 4, caption 19: width 340, raised to 360; height 26 + 8 + 19 +
    // 36 + 90 = 179.
    const int side = textW < 200 ? 64 : 32;
    r.width = textW + 2 * m.cxFrame + 2 * side + 54;
    if (r.width < 360) r.width = 360;
    const int v = textH < 39 ? 45 : 32;
    r.height = textH + 2 * m.cyFrame + m.cyCaption + 36 + 2 * v;
    r.left = work.left + (work.width - r.width) / 2;
    r.top = work.top + (work.height - r.height) / 2;
    if (presetX != -1) r.left = presetX;
    if (presetY != -1) r.top = presetY;
    return r;
}

Rect TextRect(int textW, int textH, int clientW, int clientH) {
    Rect r;
    // The height runs to 39 pixels above the bottom, so the control may be taller than the text.
    r.left = (clientW - 54 - textW) / 2 + 54;
    r.top = (clientH - 36 - textH) / 2;
    r.width = textW;
    r.height = clientH - r.top - 39;
    return r;
}

Rect ButtonRect(int index, int count, int clientW, int clientH) {
    Rect r;
    r.width = 70;
    r.height = 23;
    r.top = clientH - 29;
    // Buttons touch and the last ends 10 pixels from the right. Example: 3 buttons in width 352
    // start at 132, 202 and 272.
    r.left = clientW - 80 - 70 * (count - 1 - index);
    return r;
}

Prepared PrepareShowMsg(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                        uint32_t flags) {
    Prepared p{text, flags};
    // Charsets 177 and 178 get right alignment and right-to-left reading.
    if (charset == 177 || charset == 178) p.flags |= kRight | kRtlReading;
    if (mode == kOwnerWithHeading) {
        // A caption occurring in the default caption list is upper-cased. The heading is bold,
        // followed by an empty line, the text and a final break.
        const std::string heading =
            std::string(kDefaultCaptions).find(caption) != std::string::npos ? Utils::UpperCase(caption) : caption;
        p.text = "<<b>" + heading + "</b><P><P>" + text + "<P>";
    }
    if (mode == kOwnerNoClose) p.flags |= kNoClose;
    return p;
}

}  // namespace KMsgBox
