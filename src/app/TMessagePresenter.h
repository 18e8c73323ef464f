#pragma once

#include <QString>
#include <QtGlobal>

// Shows the program's message boxes (ShowMsg): top-most boxes without an owner window, with the
// buttons captioned in Chinese. For runs without a person, VORKA_TEST_MSGBOX_ANSWER=ok|cancel answers
// every box at once instead (questions get that answer), and VORKA_TEST_MSGBOX_LOG names a file to
// which each box is appended as one line: kind, tab, caption, tab, text (line breaks as "\n").
class TMessagePresenter {
public:
    static void Install();
    static int ShowBox(const QString& text, const QString& caption, quint8 kind);
};
