/*
 * Keeps, per sensor id, the last minute stored and the last one confirmed, so that the gap between
 * them can still be published after a restart. load() comes first, as it sets the path that save()
 * writes to. stored() and confirmedUpTo() move the two marks forward, and owed() lists the ids
 * where they differ. Changes are made in memory and set m_dirty; save() writes the file when that
 * is set. A flag beside the marks remembers sensors whose removal is unfinished.
 */
#include "publish/publishrecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kConfirmed = QStringLiteral("confirmed");
const QString kStored = QStringLiteral("stored");
// Only for another sensor's id: a record of the main sensor alone stays as it was.
const QString kStore = QStringLiteral("store");
// Only while a removed sensor's retained topics are still to be cleared.
const QString kRemoving = QStringLiteral("removing");

bool wholeNumber(const QJsonValue& aValue)
{
    // A missing or non-numeric value becomes -1 and fails, as does 1.5, which the cast to qint64
    // cuts to 1.
    const double value = aValue.toDouble(-1);
    return aValue.isDouble() && value >= 0 && value == double(qint64(value));
}

} // namespace

bool PublishRecord::load(const QString& aPath, QString& aError)
{
    // Set before anything can fail, so save() has its path even after a failed load. With m_dirty
    // cleared, a file that could not be read is not overwritten until an entry changes.
    m_path = aPath;
    m_entries.clear();
    m_dirty = false;
    QFile file(aPath);
    // No file yet is a normal start with an empty record.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        aError = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        aError = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not an object");
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // An entry that is no object arrives here as an empty one and fails as well. One damaged
        // entry discards all of them, so a half-read record is never used.
        if (!wholeNumber(entry.value(kConfirmed)) || !wholeNumber(entry.value(kStored))) {
            aError = QStringLiteral("the entry of %1 is damaged").arg(it.key());
            m_entries.clear();
            return false;
        }
        m_entries.insert(it.key(),
                         Entry{qint64(entry.value(kConfirmed).toDouble()),
                               qint64(entry.value(kStored).toDouble()),
                               entry.value(kStore).toString(), entry.value(kRemoving).toBool()});
    }
    return true;
}

bool PublishRecord::save(QString& aError)
{
    if (!m_dirty)
        return true;
    QJsonObject object;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        QJsonObject entry{{kConfirmed, double(it->confirmed)}, {kStored, double(it->stored)}};
        if (!it->store.isEmpty())
            entry.insert(kStore, it->store);
        if (it->removing)
            entry.insert(kRemoving, true);
        object.insert(it.key(), entry);
    }
    QSaveFile file(m_path);
    // QSaveFile replaces the old file at commit(), so a failed write leaves that one whole.
    // m_dirty then stays set and the next call tries again.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        aError = file.errorString();
        return false;
    }
    m_dirty = false;
    return true;
}

void PublishRecord::stored(const QString& aId, qint64 aMinute, const QString& aStore)
{
    auto it = m_entries.find(aId);
    // An entry kept only for a removal has no minute yet: its first owes nothing older either.
    if (it == m_entries.end() || it->stored == 0) {
        // Read before the insert below replaces the entry, or a pending removal would be
        // forgotten.
        const bool removing = it != m_entries.end() && it->removing;
        // A first minute of 1000 gives confirmed 999 and stored 1000, so exactly that minute is
        // owed.
        m_entries.insert(aId, Entry{aMinute - 1, aMinute, aStore, removing});
        m_dirty = true;
        return;
    }
    if (it->store != aStore) {
        it->store = aStore;
        m_dirty = true;
    }
    // An older or repeated minute leaves the mark where it is.
    if (aMinute > it->stored) {
        it->stored = aMinute;
        m_dirty = true;
    }
}

void PublishRecord::confirmedUpTo(const QString& aId, qint64 aMinute)
{
    auto it = m_entries.find(aId);
    if (it == m_entries.end())
        return;
    // Never beyond what was stored: with stored at 1005, a call with 1010 confirms 1005. A late
    // call with a lower minute than the one confirmed changes nothing.
    const qint64 confirmed = std::min(aMinute, it->stored);
    if (confirmed > it->confirmed) {
        it->confirmed = confirmed;
        m_dirty = true;
    }
}

qint64 PublishRecord::lastStored(const QString& aId) const
{
    // value() returns a default Entry for an unknown id and adds none to the record.
    return m_entries.value(aId).stored;
}

qint64 PublishRecord::lastConfirmed(const QString& aId) const
{
    return m_entries.value(aId).confirmed;
}

QVector<PublishRecord::Owed> PublishRecord::owed() const
{
    QVector<Owed> owed;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->stored > it->confirmed)
            owed.append(Owed{it.key(), it->confirmed, it->stored, it->store});
    }
    // The sensor whose confirmed mark lies furthest back comes first; equal marks have no set
    // order.
    std::sort(owed.begin(), owed.end(),
              [](const Owed& aLeft, const Owed& aRight) { return aLeft.after < aRight.after; });
    return owed;
}

void PublishRecord::setRemoving(const QString& aId, bool aRemoving)
{
    auto it = m_entries.find(aId);
    if (it == m_entries.end()) {
        if (aRemoving) {
            // Zero in stored marks an entry without minutes. Both marks being equal, owed() passes
            // over it.
            m_entries.insert(aId, Entry{0, 0, QString(), true});
            m_dirty = true;
        }
        return;
    }
    // Setting the same value again does not set m_dirty, which spares a write.
    if (it->removing == aRemoving)
        return;
    // An entry that only said so goes: the record of a sensor never stored stays as it was.
    if (!aRemoving && it->stored == 0)
        m_entries.erase(it);
    else
        it->removing = aRemoving;
    m_dirty = true;
}

QStringList PublishRecord::removing() const
{
    QStringList ids;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->removing)
            ids.append(it.key());
    }
    return ids;
}
