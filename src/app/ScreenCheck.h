#pragma once

class QScreen;

namespace station {

class Prompter;

// True when the screen's logical resolution is not the plain 96 pixels per inch.
bool IsScaledDisplay(double dpiX, double dpiY);

// Warns about display scaling; the start goes on in every case.
void CheckScreenDpi(Prompter& prompter, const QScreen* screen);
// The same for a screen's logical pixels per inch.
void CheckScreenDpi(Prompter& prompter, double dpiX, double dpiY);

}  // namespace station
