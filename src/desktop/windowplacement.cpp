/*
 * Turns a kept map into a window rectangle that fits a screen, and a placement back into such a
 * map. Both readers take their numbers through number(), so one bad entry rejects the whole
 * geometry: restore then returns false and screenFor falls back to the primary screen.
 */
#include "desktop/windowplacement.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace WindowPlacement {

namespace {

bool number(const QVariantMap& aSaved, const char* aKey, int& aValue)
{
    const QVariant value = aSaved.value(QLatin1String(aKey));
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A QVariant would turn the text "12" into a number, so strings are refused by type; the limit
    // of a million keeps lround and the sums below well inside int.
    if (!ok || !std::isfinite(number) || std::abs(number) > 1e6 ||
        value.userType() == QMetaType::QString)
        return false;
    aValue = int(std::lround(number));
    return true;
}

int fit(int aValue, int aLow, int aHigh)
{
    // The lower bound wins if the bounds cross.
    return std::max(aLow, std::min(aValue, aHigh));
}

} // namespace

bool restore(const QVariantMap& aSaved, const QRect& aAvailable, Placement& aPlacement)
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!number(aSaved, "x", x) || !number(aSaved, "y", y) || !number(aSaved, "width", width) ||
        !number(aSaved, "height", height) || !aAvailable.isValid())
        return false;
    width = std::max(kMinimumSize, std::min(width, aAvailable.width()));
    height = std::max(kMinimumSize, std::min(height, aAvailable.height()));
    // On an area 1920 wide from 0, a window 800 wide kept at 1800 moves to 1120. Where the area is
    // smaller than kMinimumSize the room is negative, taken as 0, and the window starts at the
    // left edge and runs over the right.
    x = fit(x, aAvailable.left(), aAvailable.left() + std::max(0, aAvailable.width() - width));
    y = fit(y, aAvailable.top(), aAvailable.top() + std::max(0, aAvailable.height() - height));
    aPlacement.geometry = QRect(x, y, width, height);
    aPlacement.maximised = aSaved.value(QStringLiteral("maximised")).toBool();
    return true;
}

QRect screenFor(const QVariantMap& aSaved, const QVector<QRect>& aScreens, const QRect& aPrimary)
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!number(aSaved, "x", x) || !number(aSaved, "y", y) || !number(aSaved, "width", width) ||
        !number(aSaved, "height", height))
        return aPrimary;
    const QPoint centre(x + width / 2, y + height / 2);
    for (const QRect& screen : aScreens) {
        if (screen.contains(centre))
            return screen;
    }
    return aPrimary;
}

QVariantMap toSaved(const Placement& aPlacement)
{
    return QVariantMap{{QStringLiteral("x"), aPlacement.geometry.x()},
                       {QStringLiteral("y"), aPlacement.geometry.y()},
                       {QStringLiteral("width"), aPlacement.geometry.width()},
                       {QStringLiteral("height"), aPlacement.geometry.height()},
                       {QStringLiteral("maximised"), aPlacement.maximised}};
}

} // namespace WindowPlacement
