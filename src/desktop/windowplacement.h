#pragma once

#include <QRect>
#include <QVariantMap>
#include <QVector>

// Where the window comes back: the size, position and maximised state kept in the options file
// as {"x", "y", "width", "height", "maximised"}, fitted into the screen's available area.
namespace WindowPlacement {

constexpr int kMinimumSize = 600;

struct Placement
{
    QRect geometry;
    bool maximised = false;
    bool operator==(const Placement& aOther) const
    {
        return geometry == aOther.geometry && maximised == aOther.maximised;
    }
};

// False when aSaved holds no usable placement (absent, not numbers); aPlacement is then left.
// A size at least the minimum and at most the available area; a position that keeps the whole
// window inside it.
bool restore(const QVariantMap& aSaved, const QRect& aAvailable, Placement& aPlacement);
// The available area of the screen that holds the kept window's centre, among aScreens (each
// screen's available area); aPrimary when none does (a monitor was unplugged) or nothing
// usable is kept.
QRect screenFor(const QVariantMap& aSaved, const QVector<QRect>& aScreens, const QRect& aPrimary);
QVariantMap toSaved(const Placement& aPlacement);

} // namespace WindowPlacement
