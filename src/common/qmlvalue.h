#pragma once

#include <QVariant>

// Arrays and objects handed from QML to a QVariant parameter arrive as script values; this is
// the plain list or map inside, and any other value as it is.
QVariant plainVariant(const QVariant& aValue);
