#pragma once

#include <QString>
#include <QVariantMap>
#include <QVector>
#include <QtGlobal>

// The minutes of the statistics database as the store announces them when it writes them:
// {"timestamp", "temperature": {"avg", "min", "max"}, ...}, a quantity without a value left out.
namespace StoredMinutes {

// The minutes after aAfter up to and with aUpTo, oldest first, the latest aMost of them. False,
// with the reason, when the database cannot be read now (another program's lock).
bool read(const QString& aDatabasePath, qint64 aAfter, qint64 aUpTo, int aMost,
          QVector<QVariantMap>& aMinutes, QString& aError);

} // namespace StoredMinutes
