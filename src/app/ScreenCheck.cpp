#include "app/ScreenCheck.h"

#include <QScreen>
#include <cmath>

#include "common/Prompter.h"

namespace station {

bool IsScaledDisplay(double dpiX, double dpiY) {
    return std::lround(dpiX) != 96 || std::lround(dpiY) != 96;
}

void CheckScreenDpi(Prompter& prompter, const QScreen* screen) {
    if (screen) {
        // Qt takes the display's scaling into the device pixel ratio and reports 96 logical
        // pixels per inch; the display's own setting is the product of the two.
        const double ratio = screen->devicePixelRatio();
        CheckScreenDpi(prompter, screen->logicalDotsPerInchX() * ratio,
                       screen->logicalDotsPerInchY() * ratio);
    }
}

void CheckScreenDpi(Prompter& prompter, double dpiX, double dpiY) {
    if (!IsScaledDisplay(dpiX, dpiY)) {
        return;
    }
    MessageBoxAuto(prompter,
                   QStringLiteral("由于在操作系统/控制面板/显示设置中设置放大文本显示，"
                                  "可能导致本程序显示不正常！"),
                   0);
}

}  // namespace station
