/*
 * Tracks which stored minutes the broker has not confirmed and turns them back into messages after
 * a restart. The record is read once, by whichever of takeOwed, stored, setRemoving or
 * removalsBeside comes first. takeOwed then reads each owed span from its store and builds the
 * messages with minuteMessage. Changes reach the file through save, or through saveSoon and the
 * single-shot timer where a short delay is acceptable.
 */
#include "publish/minuteledger.h"

#include "common/appdirectory.h"
#include "publish/mqttpayloads.h"
#include "publish/storedminutes.h"
#include "statistic/storetables.h"

#include <QDir>

#include <algorithm>

namespace {

constexpr int kRecordDelayMs = 1000;
const char kRecordFile[] = "Thermowisp_Desktop.mqtt.json";

// The stored values of one quantity, as the store hands them over ({avg, min, max}), or
// absent.
MqttPayloads::StoredValues storedValues(const QVariant& aValues)
{
    const QVariantMap map = aValues.toMap();
    MqttPayloads::StoredValues values;
    // The average alone decides whether the quantity counts as present; a min or max missing
    // beside it reads as 0.
    if (!map.contains(QStringLiteral("avg")))
        return values;
    values.present = true;
    values.average = map.value(QStringLiteral("avg")).toDouble();
    values.minimum = map.value(QStringLiteral("min")).toDouble();
    values.maximum = map.value(QStringLiteral("max")).toDouble();
    return values;
}

} // namespace

MinuteLedger::MinuteLedger(QObject* aParent) : QObject(aParent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kRecordDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &MinuteLedger::save);
}

MinuteOutbox::Message MinuteLedger::minuteMessage(const QString& aTopicPrefix,
                                                  const QVariantMap& aMinute,
                                                  const QString& aSensor)
{
    // messageId keeps its default of -1, so the outbox takes the message as not yet sent.
    MinuteOutbox::Message message;
    message.timestamp = aMinute.value(QStringLiteral("timestamp")).toLongLong();
    message.sensor = aSensor;
    message.topic = MqttPayloads::minuteTopic(aTopicPrefix, aSensor);
    message.payload = MqttPayloads::minute(
        message.timestamp, storedValues(aMinute.value(QStringLiteral("temperature"))),
        storedValues(aMinute.value(QStringLiteral("humidity"))),
        storedValues(aMinute.value(QStringLiteral("pressure"))));
    return message;
}

void MinuteLedger::load()
{
    if (m_loaded)
        return;
    // Set before the read, so that a file that cannot be read is reported once and not tried again
    // in this run.
    m_loaded = true;
    QString error;
    if (!m_record.load(QDir(AppDirectory::path()).filePath(QLatin1String(kRecordFile)), error))
        emit message(QStringLiteral("Publishing: %1 cannot be read (%2); only new minutes "
                                    "are sent.")
                         .arg(QLatin1String(kRecordFile), error));
}

bool MinuteLedger::takeOwed(const QString& aTopicPrefix, QVector<MinuteOutbox::Message>& aOwed)
{
    load();
    aOwed.clear();
    if (m_owedTaken)
        return true;
    const QDir folder(AppDirectory::path());
    QVector<MinuteOutbox::Message> owed;
    // If the earliest minute found in a span is 1200, the record is confirmed up to 1199; if none
    // is found, up to the end of the span.
    for (const PublishRecord::Owed& span : m_record.owed()) {
        QVector<QVariantMap> minutes;
        QString error;
        const QDir store(folder.filePath(span.store));
        // One failed read ends the whole round: the messages gathered so far go with the local
        // list, aOwed stays empty, and the next call starts over.
        if (!StoredMinutes::read(store.filePath(QLatin1String(StoreTables::kFileName)), span.after,
                                 span.upTo, PublishRecord::kMostOwed, minutes, error))
            return false;
        for (const QVariantMap& minute : qAsConst(minutes))
            owed.append(minuteMessage(aTopicPrefix, minute, span.id));
        // What the database no longer holds (deleted meanwhile) is owed no more.
        m_record.confirmedUpTo(
            span.id, minutes.isEmpty()
                         ? span.upTo
                         : minutes.first().value(QStringLiteral("timestamp")).toLongLong() - 1);
    }
    m_owedTaken = true;
    // The messages were gathered span by span, but the outbox expects them oldest first across all
    // sensors. Equal timestamps keep the order of the spans.
    std::stable_sort(owed.begin(), owed.end(),
                     [](const MinuteOutbox::Message& aLeft, const MinuteOutbox::Message& aRight) {
                         return aLeft.timestamp < aRight.timestamp;
                     });
    if (!owed.isEmpty())
        emit message(QStringLiteral("Publishing: %1 minutes stored before are still to be sent.")
                         .arg(owed.size()));
    saveSoon();
    aOwed = owed;
    return true;
}

void MinuteLedger::stored(const QString& aSensor, qint64 aMinute, const QString& aStore)
{
    load();
    m_record.stored(aSensor, aMinute, aStore);
    // At once: after a kill, the database holds this minute and the record must say it is owed.
    save();
}

void MinuteLedger::setRemoving(const QString& aSensor, bool aRemoving)
{
    load();
    m_record.setRemoving(aSensor, aRemoving);
    save();
}

QStringList MinuteLedger::removalsBeside(const QStringList& aListed)
{
    load();
    QStringList removing;
    for (const QString& id : m_record.removing()) {
        if (aListed.contains(id))
            m_record.setRemoving(id, false);
        else
            removing.append(id);
    }
    save();
    return removing;
}

void MinuteLedger::save()
{
    // This write covers the one the timer was waiting to do.
    m_timer.stop();
    QString error;
    // Before load has run nothing is written, so an unread record cannot replace the file of an
    // earlier run.
    if (m_loaded && !m_record.save(error))
        emit message(QStringLiteral("Publishing: %1 cannot be written (%2); minutes the broker "
                                    "has not confirmed may not be sent after a restart.")
                         .arg(QLatin1String(kRecordFile), error));
}

void MinuteLedger::saveSoon()
{
    // A running timer is not restarted, so steady confirmations cannot put the write off: changes
    // at 0, 300 and 900 ms lead to one write at about 1000 ms.
    if (m_record.isDirty() && !m_timer.isActive())
        m_timer.start();
}
