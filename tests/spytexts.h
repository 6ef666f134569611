#pragma once

#include <QSignalSpy>
#include <QStringList>

// The text argument of every signal a spy caught (message, errorMessage), in order.
inline QStringList texts(const QSignalSpy& aSpy)
{
    QStringList list;
    for (const QList<QVariant>& args : aSpy)
        list << args.at(0).toString();
    return list;
}
