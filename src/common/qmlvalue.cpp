/*
 * Unwraps a variant only when its type id is that of QJSValue.
 */
#include "common/qmlvalue.h"

#include <QJSValue>

QVariant plainVariant(const QVariant& aValue)
{
    if (aValue.userType() == qMetaTypeId<QJSValue>())
        return aValue.value<QJSValue>().toVariant();
    return aValue;
}
