#pragma once

// Window messages between workers and windows. A window registers under a handle (an integer); any
// thread may post to that handle (queued, never waits) or send to it (delivered at once on the
// window's own thread, or a blocking call from another thread). Posting to a handle that is no longer
// registered does nothing, so a worker that outlives its window cannot reach freed memory.
//
// A window that only shows where a job stands may take the latest progress position (MSG_PROGRESS with
// wParam 2) instead of every one: a position posted while the one before it still waits is merged into
// it, and one posted within 10 ms of the last position sent is held back and goes out with the next
// message, or as the next position once those 10 ms have passed. A worker that reports every few rows
// then wakes the window a hundred times a second instead of hundreds of thousands of times. Messages
// keep their order; nothing but positions is merged or held.

#include <QObject>
#include <QtGlobal>

#include <functional>

constexpr quint32 MSG_PROGRESS = 0x0913;           // workers → main window: 1 start, 2 position, 3 end
constexpr quint32 MSG_UPDATE = 0x0BE3;             // update flow
constexpr quint32 MSG_COMPANION_DOWNLOAD = 0x0BE4; // companion download → its prompt
constexpr quint32 MSG_SHOW_MAIN = 0x87DF;          // bring a main window forward
constexpr quint32 MSG_MENU_CLOSED = 0xB3E9;        // a pop-up menu closed

using WindowHandle = quint32;
using MessageHandler = std::function<qintptr(quint32 msg, qintptr wParam, qintptr lParam)>;

enum class TPositions { Every, Latest };

namespace WindowMessages {
// Registers `handler` to run on the thread of `owner`; unregistered automatically when `owner` dies.
WindowHandle Register(QObject* owner, MessageHandler handler, TPositions positions = TPositions::Every);
void Unregister(WindowHandle handle);
// Queues the message; false when no window has that handle.
bool Post(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam);
// Delivers the message and returns the handler's answer; 0 when no window has that handle.
qintptr Send(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam);
} // namespace WindowMessages

// Free-function spellings used by the workers.
inline bool PostMessage(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam)
{
    return WindowMessages::Post(handle, msg, wParam, lParam);
}
inline qintptr SendMessage(WindowHandle handle, quint32 msg, qintptr wParam, qintptr lParam)
{
    return WindowMessages::Send(handle, msg, wParam, lParam);
}
