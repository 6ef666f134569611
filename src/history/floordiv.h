#pragma once

#include <QtGlobal>

// Integer division rounded towards minus infinity, so that moments before the epoch fall into
// the bucket or hour that holds them, not into the next one up.
inline qint64 floorDiv(qint64 aValue, qint64 aDivisor)
{
    const qint64 q = aValue / aDivisor;
    return (aValue % aDivisor != 0 && (aValue < 0) != (aDivisor < 0)) ? q - 1 : q;
}
