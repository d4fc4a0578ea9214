/*
 * Checks the parts of the message box that need no platform: how markup becomes shown text with
 * bold ranges, and how it is flattened to one line for logs. Further tests cover which buttons a
 * style value yields and which key picks each one, how text is measured, and where the box, its
 * text and its buttons are placed. The last test covers how ShowMsg adds a heading and sets flags.
 */
#include <gtest/gtest.h>

#include "ui/KMsgBoxLayout.h"

namespace {

using namespace KMsgBox;

// PrepareText turns <P> in any case, and two backslashes followed by n, into CR LF; two
// backslashes followed by t, and <t>, become a tab. Each <b>...</B> pair becomes a start and
// exclusive end offset in the output, and an unpaired tag is dropped with no range.
TEST(MarkupText, EscapesAndBoldRanges) {
    struct Case {
        std::string in, text;
        std::vector<BoldRange> bold;
    };
    const Case cases[] = {
        {"a<P>b", "a\r\nb", {}},
        {"a<p>b", "a\r\nb", {}},
        {"a\\\\nb", "a\r\nb", {}},
        {"a\\nb", "a\\nb", {}},  // a single backslash is shown as it is
        {"a\\\\tb<t>c", "a\tb\tc", {}},
        {"<b>Bold</B> plain", "Bold plain", {{0, 4}}},
        {"x</B>y", "xy", {}},
        {"<B>no end", "no end", {}},
        {"<<b>Head</b><P><P>text", "Head\r\n\r\ntext", {{0, 4}}},
        {"<<B>x", "<x", {}},  // only the exact "<<b>" loses its first character
        {"a<B>b</B>c<b>d</b>", "abcd", {{1, 2}, {3, 4}}},
        {"<B>a<P>b</B>", "a\r\nb", {{0, 4}}},
        {"</B>a<B>b", "ab", {}},
        {"<I>other tags</I> stay", "<I>other tags</I> stay", {}},
    };
    for (const auto& c : cases) {
        std::vector<BoldRange> ranges;
        EXPECT_EQ(PrepareText(c.in, ranges), c.text) << c.in;
        EXPECT_EQ(ranges, c.bold) << c.in;
    }
}

// What an unattended run writes to its logs instead of a box.
TEST(Markup, OneLineTextForTheLogs) {
    // Tags are removed, breaks and tabs become single blanks, runs of blanks collapse and the ends
    // are trimmed, so a text of only blanks and breaks gives an empty line.
    const struct {
        const char* in;
        const char* line;
    } cases[] = {
        {"Bad CRC!<P>This indicates that your setup file might be corrupted...",
         "Bad CRC! This indicates that your setup file might be corrupted..."},
        {"C:\\T\\x.bin<P><P>Unable to save Extracted File!<P><P>  Data Size: <T>12 Bytes<P>",
         "C:\\T\\x.bin Unable to save Extracted File! Data Size: 12 Bytes"},
        {"<<b>Head</b><P><P>text", "Head text"},
        {"  <P>\\\\n\t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OneLineText(c.in), c.line) << c.in;
}

TEST(Buttons, SetsCaptionsAndResults) {
    const auto caps = [](const std::vector<ButtonSpec>& b) {
        std::string s;
        for (const auto& x : b) s += x.caption + "=" + std::to_string(x.result) + ";";
        return s;
    };
    // The low bits of the style pick the set, so 0x24 gives Yes/No like 4; each button kind has a
    // fixed result from 1 to 7, and 6 gives no buttons.
    EXPECT_EQ(caps(ButtonsFor(0, kDefaultButtons)), "&OK=1;");
    EXPECT_EQ(caps(ButtonsFor(1, kDefaultButtons)), "&OK=1;&Cancel=2;");
    EXPECT_EQ(caps(ButtonsFor(2, kDefaultButtons)), "&Abort=3;&Retry=4;&Ignore=5;");
    EXPECT_EQ(caps(ButtonsFor(3, kDefaultButtons)), "&Yes=6;&No=7;&Cancel=2;");
    EXPECT_EQ(caps(ButtonsFor(0x24, kDefaultButtons)), "&Yes=6;&No=7;");
    EXPECT_EQ(caps(ButtonsFor(5, kDefaultButtons)), "&Retry=4;&Cancel=2;");
    EXPECT_EQ(caps(ButtonsFor(6, kDefaultButtons)), "");
    // a two-item list with Yes/No: two buttons without captions
    EXPECT_EQ(caps(ButtonsFor(4, "|&Ja|&Nein|")), "=6;=7;");
    // The default bits pick the second or third button; a pick past the last button falls back to
    // the first.
    EXPECT_EQ(DefaultButtonIndex(0x100, 2), 1);
    EXPECT_EQ(DefaultButtonIndex(0x200, 2), 0);
    EXPECT_EQ(DefaultButtonIndex(0x200, 3), 2);
}

TEST(Buttons, FocusAndKeyboardChoices) {
    // FocusIndex wraps an index into the button range by adding or removing the count, so -2 with
    // three buttons gives 1.
    EXPECT_EQ(FocusIndex(-2, 3), 1);  // previous of "none focused"
    EXPECT_EQ(FocusIndex(3, 3), 0);
    EXPECT_EQ(FocusIndex(-1, 2), 1);
    const auto yesNoCancel = ButtonsFor(3, kDefaultButtons);
    // Letter keys are matched in upper case against the character after '&'; codes outside A to Z
    // never match.
    EXPECT_EQ(ButtonForLetterKey(yesNoCancel, 'Y'), 0);
    EXPECT_EQ(ButtonForLetterKey(yesNoCancel, 'N'), 1);
    // the codes of lower-case letters are keypad and function keys: with
    // NumLock on, keypad 3 (0x63, 'c') must not answer Cancel
    for (unsigned key : {0x63u /* VK_NUMPAD3 */, 0x6Eu /* VK_DECIMAL */, 0x79u /* VK_F10 */, 0xC3u})
        EXPECT_EQ(ButtonForLetterKey(yesNoCancel, key), -1) << key;
    EXPECT_EQ(ButtonForLetterKey(yesNoCancel, 'C'), 2);
    EXPECT_EQ(ButtonForLetterKey(yesNoCancel, 'Q'), -1);
    EXPECT_EQ(ButtonForLetterKey(yesNoCancel, 0x0D), -1);
    EXPECT_EQ(ButtonForSysChar(yesNoCancel, 'y'), 0);
    EXPECT_EQ(ButtonForSysChar(yesNoCancel, 'c'), 2);
    // same letter twice: the letter key takes the last, Alt takes the leftmost
    const std::vector<ButtonSpec> twice = {{"&Save", 1}, {"&Skip", 2}};
    EXPECT_EQ(ButtonForLetterKey(twice, 'S'), 1);
    EXPECT_EQ(ButtonForSysChar(twice, 's'), 0);
    // no "&": the first character is the accelerator
    EXPECT_EQ(ButtonForLetterKey({{"Go", 1}}, 'G'), 0);
}

TEST(Measure, LinesWidthsAndWrapping) {
    // Lines are split at CR LF with no empty line after a trailing break, and empty text gives one
    // blank line.
    EXPECT_EQ(MeasuredLines("a\r\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(MeasuredLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(MeasuredLines(""), (std::vector<std::string>{" "}));
    // The width is the widest line plus 10; the height is the line count times the line height.
    TextSize s = MeasureText({100, 20}, 13);
    EXPECT_EQ(s.width, 110);
    EXPECT_EQ(s.height, 26);
    // a line wider than 600 pixels counts as width/600 + 1 lines; the width stops at 600
    s = MeasureText({1300}, 13);
    EXPECT_EQ(s.width, 600);
    EXPECT_EQ(s.height, 3 * 13);
}

TEST(Geometry, BoxSizeMarginsAndPosition) {
    const Metrics m{4, 4, 19};
    const Rect work{0, 0, 1024, 738};
    // short text: at least 360 wide, 64-pixel side margins, 45-pixel vertical margins
    Rect r = BoxRect(100, 13, m, work, -1, -1);
    EXPECT_EQ(r.width, 360);
    EXPECT_EQ(r.height, 13 + 8 + 19 + 36 + 90);
    EXPECT_EQ(r.left, (1024 - 360) / 2);
    EXPECT_EQ(r.top, (738 - r.height) / 2);
    r = BoxRect(190, 13, m, work, -1, -1);
    EXPECT_EQ(r.width, 190 + 8 + 128 + 54);
    // Wider or taller text gets smaller margins: 64 across instead of 128, and 64 down instead of
    // 90.
    r = BoxRect(500, 200, m, work, 10, -1);
    EXPECT_EQ(r.width, 500 + 8 + 64 + 54);
    EXPECT_EQ(r.height, 200 + 8 + 19 + 36 + 64);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, (738 - r.height) / 2);
    // The text is centered right of a 54-pixel offset and above 36 pixels, so left is
    // (352-54-100)/2+54 = 153 and top is (150-36-13)/2 = 50; its height stops 39 pixels above the
    // bottom, giving 61.
    const Rect t = TextRect(100, 13, 352, 150);
    EXPECT_EQ(t.left, (352 - 54 - 100) / 2 + 54);
    EXPECT_EQ(t.top, (150 - 36 - 13) / 2);
    EXPECT_EQ(t.height, 150 - t.top - 39);
    // Buttons are right-aligned 70 pixels apart, the last at the width minus 80, and sit 29 pixels
    // above the bottom.
    EXPECT_EQ(ButtonRect(0, 3, 400, 150).left, 400 - 220);
    EXPECT_EQ(ButtonRect(2, 3, 400, 150).left, 400 - 80);
    EXPECT_EQ(ButtonRect(0, 1, 400, 150).left, 400 - 80);
    EXPECT_EQ(ButtonRect(0, 1, 400, 150).top, 150 - 29);
}

TEST(ShowMsgText, HeadingModesAndRightToLeft) {
    // The heading owner puts the caption before the text as a bold heading; Error is upper-cased,
    // while Setup is kept as given.
    Prepared p = PrepareShowMsg(kOwnerWithHeading, "Disk full", "Error", 0, 0x10);
    EXPECT_EQ(p.text, "<<b>ERROR</b><P><P>Disk full<P>");
    EXPECT_EQ(p.flags, 0x10u);
    EXPECT_EQ(PrepareShowMsg(kOwnerWithHeading, "x", "Setup", 0, 0).text, "<<b>Setup</b><P><P>x<P>");
    p = PrepareShowMsg(kOwnerNoClose, "x", "Error", 0, 0x30);
    EXPECT_EQ(p.text, "x");
    EXPECT_EQ(p.flags, 0x30u | kNoClose);
    // Values 177 and 178 give right alignment and right-to-left reading for any owner, while 238
    // gives neither.
    EXPECT_EQ(PrepareShowMsg(kOwnerPlain, "x", "E", 177, 0).flags, kRight | kRtlReading);
    EXPECT_EQ(PrepareShowMsg(5000, "x", "E", 178, 0).flags, kRight | kRtlReading);
    EXPECT_EQ(PrepareShowMsg(kOwnerPlain, "x", "E", 238, 0).flags, 0u);
}

}  // namespace
