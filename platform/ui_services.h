// What the Qt-free core asks of the user interface: message boxes and the wait cursor.
// The desktop program installs a Qt implementation (marshalled to the UI thread); without one
// the core uses a console implementation that prints to stderr and answers with the default.
#pragma once

#include <string>

enum class MessageIcon { Error, Warning, Information, Question };

// SaveDiscardCancel answers AnswerYes (save), AnswerNo (discard) or AnswerCancel.
enum class MessageButtons { Ok, OkCancel, YesNo, AbortRetryIgnore, SaveDiscardCancel };

// The button the user chose (the classic dialog result numbers).
enum MessageAnswer : int {
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerAbort = 3,
    AnswerRetry = 4,
    AnswerIgnore = 5,
    AnswerYes = 6,
    AnswerNo = 7,
};

class UiServices {
public:
    virtual ~UiServices() = default;
    // Shows a modal message box captioned "Ravelin"; returns the answer. May be called from
    // any thread.
    virtual int ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

// The installed implementation (never null: a console one by default).
UiServices& GetUiServices();
// Installs an implementation; nullptr restores the console one. Not owned.
void SetUiServices(UiServices* services);

// Shows the wait cursor for its lifetime.
class WaitCursor {
public:
    WaitCursor() { GetUiServices().BeginWaitCursor(); }
    ~WaitCursor() { GetUiServices().EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
