#pragma once

#include <QByteArray>
#include <QFile>

// The calling process's resident memory in KiB from the kernel's accounting, or -1 where the
// kernel does not report it.
inline double processResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}
