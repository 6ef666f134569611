/*
 * Relays the signals of a loosely typed source and reads its rows by role name, so publishing
 * needs no knowledge of the source's class. setSource() wires it up, and rows() reads the model
 * afresh at each call.
 */
#include "publish/sensorfeed.h"

#include <QAbstractItemModel>

SensorFeed::SensorFeed(QObject* aParent) : QObject(aParent) {}

void SensorFeed::setSource(QObject* aSource)
{
    if (aSource == m_source)
        return;
    // Otherwise the old source would go on being relayed beside the new one.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = aSource;
    // Null for a source that is not a model: its signals are still relayed, but rows() stays
    // empty.
    m_model = qobject_cast<QAbstractItemModel*>(aSource);
    if (aSource) {
        // By signature: a source without one of them only lacks that part.
        connect(aSource, SIGNAL(readingTaken(QString, qint64, double, double, double)), this,
                SIGNAL(reading(QString, qint64, double, double, double)));
        connect(aSource, SIGNAL(minuteStored(QString, QVariantMap)), this,
                SIGNAL(minuteStored(QString, QVariantMap)));
        connect(aSource, SIGNAL(sensorRemoved(QString)), this, SIGNAL(removed(QString)));
        connect(aSource, SIGNAL(setupChanged()), this, SIGNAL(changed()));
    }
    if (m_model) {
        connect(m_model, &QAbstractItemModel::dataChanged, this, &SensorFeed::changed);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &SensorFeed::changed);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SensorFeed::changed);
        connect(m_model, &QAbstractItemModel::modelReset, this, &SensorFeed::changed);
    }
    emit changed();
}

QVariant SensorFeed::value(int aRow, const QByteArray& aRole) const
{
    // An unknown role name gives an invalid QVariant, which turns into an empty string or 0.
    // m_model must be set, which rows() checks.
    const int role = m_model->roleNames().key(aRole, -1);
    return role < 0 ? QVariant() : m_model->data(m_model->index(aRow, 0), role);
}

QVector<FedSensor> SensorFeed::rows() const
{
    QVector<FedSensor> rows;
    if (!m_model || !m_source)
        return rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        FedSensor sensor;
        sensor.key = value(row, "key").toString();
        sensor.name = value(row, "name").toString();
        sensor.model = value(row, "sensorModel").toString();
        sensor.version = value(row, "version").toString();
        sensor.state = value(row, "state").toString();
        const QByteArray measures[] = {"hasTemperature", "hasHumidity", "hasPressure"};
        for (int i = 0; i < 3; ++i) {
            const QVariant has = value(row, measures[i]);
            // A missing role counts as measured; only a value that is there and false switches the
            // quantity off.
            sensor.measures[i] = !has.isValid() || has.toBool();
        }
        sensor.waitingMinutes = value(row, "waitingMinutes").toInt();
        // Rows without a key are left out, so positions in the result can differ from model rows.
        if (!sensor.key.isEmpty())
            rows.append(sensor);
    }
    return rows;
}

QString SensorFeed::mainName() const
{
    return m_source ? m_source->property("mainName").toString() : QString();
}
