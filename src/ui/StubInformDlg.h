// The inform page: a resizable window with a read-only rich-edit control that
// shows RTF formatted and other text plainly, and an optional button that
// opens a link and closes the window.
#pragma once

#include <cstdint>
#include <string>

namespace StubInformDlg {

struct RichTextBoxArgs {
    uintptr_t owner = 0;
    std::string title = "New Version", buttonCaption = "Download";
    int charset = 0, fontSize = 8;
    std::string fontFace;
    bool rightToLeft = false;
    int width = 360, height = 360;
    std::string link, text;
};

// Text: the page until closed (true); its button, shown when there is a link,
// opens the link. No text: nothing is shown and nothing opened (false).
bool ShowRichTextBox(const RichTextBoxArgs& a);
void RichTextBoxExecute(const RichTextBoxArgs& a);

}  // namespace StubInformDlg
