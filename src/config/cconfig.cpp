#include "config/cconfig.h"

#include "common/appdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QString kDefaultFilename = QStringLiteral("config.conf");
constexpr qint64 kReadLimit = 50 * 1024 * 1024;
constexpr qint64 kReadStep = 64 * 1024;

} // namespace

CConfig::CConfig(QObject* aParent) : QObject(aParent), m_filename(kDefaultFilename) {}

bool CConfig::exists()
{
    return QFileInfo::exists(filePath());
}

bool CConfig::load()
{
    const QString path = filePath();
    if (!QFileInfo::exists(path)) {
        emit message(QStringLiteral("Config file not exist."));
        return false;
    }
    QByteArray bytes;
    if (!readFile(path, bytes))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isNull()) {
        emit errorMessage(QStringLiteral("Invalid config file."));
        return false;
    }
    m_settings = document.object(); // an array at the top level gives an empty object
    emit message(QStringLiteral("Config file loaded."));
    return true;
}

bool CConfig::save()
{
    const QByteArray bytes = QJsonDocument(m_settings).toJson(QJsonDocument::Indented);
    if (!writeFile(filePath(), bytes))
        return false;
    emit message(QStringLiteral("Config file saved."));
    return true;
}

bool CConfig::setStringData(QString aName, QString aValue)
{
    const auto member = m_settings.constFind(aName);
    if (member != m_settings.constEnd() && !member->isString())
        return false;
    m_settings.insert(aName, aValue);
    return true;
}

QString CConfig::getStringData(QString aName)
{
    return m_settings.value(aName).toString();
}

QString CConfig::filePath() const
{
    const QString name = m_filename.isEmpty() ? kDefaultFilename : m_filename;
    return QFileInfo(AppDirectory::path() + QDir::separator() + name).absoluteFilePath();
}

bool CConfig::readFile(const QString& aPath, QByteArray& aBytes)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit errorMessage(QStringLiteral("Config file open fail."));
        return false;
    }
    // In steps up to the limit: a single read of the whole limit would allocate 50 MiB on every
    // load of a file of a few lines.
    aBytes.clear();
    while (aBytes.size() < kReadLimit) {
        const QByteArray part = file.read(qMin(kReadStep, kReadLimit - aBytes.size()));
        if (part.isEmpty())
            break;
        aBytes += part;
    }
    return true;
}

// The new content goes to a temporary file that replaces the old one only when complete, so a
// full disk or a crash never leaves a cut-off file behind. Where the directory allows no new
// file but the file itself is writable, it is overwritten in place instead.
bool CConfig::writeFile(const QString& aPath, const QByteArray& aBytes)
{
    QSaveFile file(aPath);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        emit errorMessage(QStringLiteral("Config file open fail."));
        return false;
    }
    // commit() does not notice when the buffered bytes fail to reach the file, flush() does.
    // Leaving without commit() discards the temporary file.
    if (file.write(aBytes) != aBytes.size() || !file.flush() || !file.commit()) {
        emit errorMessage(QStringLiteral("Config file write fail."));
        return false;
    }
    return true;
}
