/*
 * Derives a name of fixed length from the folder's path; the text is hashed as given, so callers
 * must pass the same spelling.
 */
#include "desktop/instancekey.h"

#include <QCryptographicHash>

namespace InstanceKey {

QString forFolder(const QString& aCanonicalFolder)
{
    const QByteArray digest =
        QCryptographicHash::hash(aCanonicalFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The "i" keeps the last element from beginning with a digit, which bus names forbid.
    return QStringLiteral("com.marrowfen.ThermowispDesktop.i") +
           QString::fromLatin1(digest.left(16));
}

} // namespace InstanceKey
