#include "options/coptions.h"

#include "common/appdirectory.h"
#include "common/qmlvalue.h"
#include "options/autostartentry.h"
#include "options/brokerport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QString kFilename = QStringLiteral("Thermowisp_Desktop.options.json");
bool g_alwaysRecording = false;
const QString kStartRecordingOnLaunch = QStringLiteral("startRecordingOnLaunch");
const QString kReconnect = QStringLiteral("reconnect");
const QString kKeepRecordingWhenClosed = QStringLiteral("keepRecordingWhenClosed");
// The keys of this version; all of them are true or false, and false by default.
const QStringList kSwitches{kStartRecordingOnLaunch, kReconnect};
// Later switches: true or false too, but written only once set, so that the file of a user who
// never touched them stays as it was.
const QStringList kLaterSwitches{kKeepRecordingWhenClosed};

QJsonObject defaults()
{
    QJsonObject values;
    for (const QString& key : kSwitches)
        values.insert(key, false);
    return values;
}

} // namespace

COptions::COptions(QObject* aParent) : QObject(aParent), m_values(defaults()) {}

void COptions::setAlwaysRecording(bool aAlways)
{
    g_alwaysRecording = aAlways;
}

bool COptions::startRecordingOnLaunch() const
{
    return g_alwaysRecording || m_values.value(kStartRecordingOnLaunch).toBool();
}

void COptions::setStartRecordingOnLaunch(bool aValue)
{
    store(kStartRecordingOnLaunch, aValue);
}

bool COptions::reconnect() const
{
    return g_alwaysRecording || m_values.value(kReconnect).toBool();
}

void COptions::setReconnect(bool aValue)
{
    store(kReconnect, aValue);
}

bool COptions::keepRecordingWhenClosed() const
{
    return m_values.value(kKeepRecordingWhenClosed).toBool();
}

// The autostart entry starts the program hidden while this is on: it follows the switch.
void COptions::setKeepRecordingWhenClosed(bool aValue)
{
    const bool before = keepRecordingWhenClosed();
    store(kKeepRecordingWhenClosed, aValue);
    if (keepRecordingWhenClosed() != before && startWithSession())
        setStartWithSession(true);
}

bool COptions::startWithSession() const
{
    return AutostartEntry::exists();
}

// Asking for the entry rewrites it even when it is there, so that it names this program where it
// is now, not where it was when the entry was written.
void COptions::setStartWithSession(bool aValue)
{
    const bool before = startWithSession();
    QString error;
    const bool done = aValue ? AutostartEntry::write(QCoreApplication::applicationFilePath(),
                                                     keepRecordingWhenClosed(), error)
                             : AutostartEntry::remove(error);
    if (!done) {
        const QString text =
            aValue
                ? QStringLiteral("Could not add Thermowisp Desktop to the session's autostart: %1.")
                : QStringLiteral(
                      "Could not remove Thermowisp Desktop from the session's autostart: %1.");
        emit errorMessage(text.arg(error));
    }
    // After a failure too: a switch that the user flipped goes back to what is true.
    if (!done || startWithSession() != before)
        emit startWithSessionChanged();
}

QString COptions::filename() const
{
    return kFilename;
}

bool COptions::load()
{
    QJsonObject values;
    const bool read = readValues(values);
    replaceValues(withKnownKeys(values));
    return read;
}

bool COptions::save()
{
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    // The new content replaces the file only when complete, so a full disk or a crash never
    // leaves a cut-off file. Where the directory takes no new file but the file itself is
    // writable, it is overwritten in place instead.
    QSaveFile file(filePath());
    file.setDirectWriteFallback(true);
    // commit() does not notice when the buffered bytes fail to reach the file, flush() does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit()) {
        emit errorMessage(QStringLiteral("The options could not be saved to %1: %2.")
                              .arg(filePath(), file.errorString()));
        return false;
    }
    return true;
}

QVariant COptions::value(const QString& aKey) const
{
    return m_values.value(aKey).toVariant();
}

bool COptions::setValue(const QString& aKey, const QVariant& aValue)
{
    const QVariant plain = plainVariant(aValue);
    const QJsonValue value =
        plain.isValid() ? QJsonValue::fromVariant(plain) : QJsonValue(QJsonValue::Undefined);
    if ((kSwitches.contains(aKey) || kLaterSwitches.contains(aKey)) && !value.isBool() &&
        !(kLaterSwitches.contains(aKey) && value.isUndefined())) {
        emit errorMessage(QStringLiteral("The option '%1' is either true or false.").arg(aKey));
        return false;
    }
    return store(aKey, value);
}

QString COptions::portProblem(const QVariant& aPort) const
{
    const QVariant plain = plainVariant(aPort);
    return BrokerPort::problem(plain.isValid() ? QJsonValue::fromVariant(plain)
                                               : QJsonValue(QJsonValue::Undefined));
}

QString COptions::filePath() const
{
    return QFileInfo(AppDirectory::path() + QDir::separator() + kFilename).absoluteFilePath();
}

// False only when the file is there but cannot be read, or cannot be set aside when it is not a
// JSON object. aValues is left empty when there is nothing to use.
bool COptions::readValues(QJsonObject& aValues)
{
    QFile file(filePath());
    if (!file.exists()) // the first run: the defaults, and nothing to say about it
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        emit errorMessage(QStringLiteral("The options could not be read from %1: %2. The defaults "
                                         "are used.")
                              .arg(file.fileName(), file.errorString()));
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (document.isObject()) {
        aValues = document.object();
        return true;
    }
    return setAside(
        document.isArray()
            ? QStringLiteral("it holds an array")
            : QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
}

// A file that cannot be used is kept under another name, so that the next save, which comes with
// the next change, does not overwrite it before anyone has seen it. Only the latest is kept.
bool COptions::setAside(const QString& aReason)
{
    const QString path = filePath();
    const QString aside = path + QStringLiteral(".bad");
    QFile::remove(aside);
    QFile file(path);
    if (!file.rename(aside)) {
        emit errorMessage(QStringLiteral("The options file %1 is not a JSON object (%2) and could "
                                         "not be renamed to %3: %4. The defaults are used.")
                              .arg(path, aReason, aside, file.errorString()));
        return false;
    }
    const QString text = QStringLiteral("The options file %1 is not a JSON object (%2); it was "
                                        "renamed to %3 and the defaults are used.")
                             .arg(path, aReason, aside);
    emit message(text);
    // Every setting is back to its default: said once where it cannot be missed too.
    emit errorMessage(text);
    return true;
}

// Every switch present and true or false: a missing one is off, and so is one of another type,
// which is said once per key.
QJsonObject COptions::withKnownKeys(QJsonObject aValues)
{
    for (const QString& key : kSwitches) {
        const QJsonValue value = aValues.value(key);
        if (value.isBool())
            continue;
        if (!value.isUndefined()) {
            emit message(QStringLiteral("The option '%1' in %2 is not true or false; it is off.")
                             .arg(key, filePath()));
        }
        aValues.insert(key, false);
    }
    for (const QString& key : kLaterSwitches) {
        const QJsonValue value = aValues.value(key);
        if (value.isUndefined() || value.isBool())
            continue;
        emit message(QStringLiteral("The option '%1' in %2 is not true or false; it is off.")
                         .arg(key, filePath()));
        aValues.remove(key);
    }
    return aValues;
}

void COptions::replaceValues(const QJsonObject& aValues)
{
    const QJsonObject old = m_values;
    m_values = aValues;
    QStringList keys = old.keys() + aValues.keys();
    keys.removeDuplicates();
    for (const QString& key : qAsConst(keys)) {
        if (old.value(key) != aValues.value(key))
            emitChanged(key);
    }
}

// An undefined value removes the key.
bool COptions::store(const QString& aKey, const QJsonValue& aValue)
{
    if (m_values.value(aKey) == aValue)
        return true;
    if (aValue.isUndefined())
        m_values.remove(aKey);
    else
        m_values.insert(aKey, aValue);
    emitChanged(aKey);
    return save();
}

void COptions::emitChanged(const QString& aKey)
{
    if (aKey == kStartRecordingOnLaunch)
        emit startRecordingOnLaunchChanged();
    else if (aKey == kReconnect)
        emit reconnectChanged();
    else if (aKey == kKeepRecordingWhenClosed)
        emit keepRecordingWhenClosedChanged();
    emit valueChanged(aKey);
}
