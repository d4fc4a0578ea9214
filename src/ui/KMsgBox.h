// The program's modal message box: mark-up text in a read-only rich-edit
// control, buttons from a translatable list, the MessageBoxA flags and
// result codes. Only one box is open at a time.
#pragma once

#include <cstdint>
#include <string>

#include "ui/KMsgBoxLayout.h"

namespace KMsgBox {

void SetMsgBoxFont(const std::string& face, int size, int charset);
void SetMsgBoxPos(int x, int y);

// owner: a window handle or 0; timeout in ms, 0 or less for none.
int MsgBoxExecute(uintptr_t owner, const std::string& text, const std::string& caption, const std::string& buttons,
                  uint32_t flags, int timeout);

// mode: an Owner, or a window handle.
int ShowMsg(uintptr_t mode, const std::string& text, const std::string& caption, const std::string& buttons,
            int charset, uint32_t flags, int timeout);
void ShowErrorMsg(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                  const std::string& buttons);
void ShowAttentionMsg(uintptr_t mode, const std::string& text, const std::string& caption, int timeout, int charset,
                      const std::string& buttons);
bool ConfirmYesNo(uintptr_t mode, const std::string& text, const std::string& caption, int timeout, int charset,
                  const std::string& buttons);
bool ConfirmOkCancel(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                     const std::string& buttons);

// With no one at the screen (/hide, a hidden package, a background update)
// no box is shown and none waits: each one's caption and text go to the debug
// output and the agent log instead, and it counts as not answered (0: no,
// cancel).
void SetUnattended(bool unattended);
bool Unattended();
// Unattended from here to the end of the scope, where it is at least as it was.
class UnattendedScope {
public:
    explicit UnattendedScope(bool unattended) : previous_(Unattended()) {
        if (unattended) SetUnattended(true);
    }
    ~UnattendedScope() { SetUnattended(previous_); }
    UnattendedScope(const UnattendedScope&) = delete;
    UnattendedScope& operator=(const UnattendedScope&) = delete;

private:
    const bool previous_;
};

// The message that asks whether AutoPlay may start (0: not answered).
void SetAutoPlayMessage(unsigned id);

}  // namespace KMsgBox
