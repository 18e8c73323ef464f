#pragma once

class QWidget;

// Shows a dialog without an owner window centred over `over` (the screen when none) and raises it
// above the other windows, as the prompt and the contact dialog come up.
void ShowCentredInFront(QWidget* dialog, const QWidget* over);
