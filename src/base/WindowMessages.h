#pragma once

// The one message that crosses between programs: a later start, or a companion program, asks a running
// window to come forward over its local window (TLocalWindow), one line "msg wParam lParam" answered by a
// number. Its number and the handler's shape are part of that wire format; inside a program, work
// reports by typed Qt signals instead (TProgressSignals, TJobController).

#include <QtGlobal>

#include <functional>

constexpr quint32 MSG_SHOW_MAIN = 0x87DF; // bring a main window forward

using MessageHandler = std::function<qintptr(quint32 msg, qintptr wParam, qintptr lParam)>;
