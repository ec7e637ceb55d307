#pragma once

class QWidget;

// Shakes a widget sideways (5 px each way, twice, 0.2 s in all), as a wrong
// passcode does; the widget ends where it started. A new shake replaces one
// still running.
void shakeView(QWidget* view);
