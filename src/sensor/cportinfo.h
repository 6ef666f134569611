#pragma once

#include <QObject>
#include <QString>

// One serial port of an enumeration: the name the sensor connection opens and the text shown
// for it. An item never changes once built.
class CPortInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString desc READ desc)

public:
    CPortInfo(const QString& aName, const QString& aDesc, QObject* aParent = nullptr);

    QString name() const { return m_name; }
    QString desc() const { return m_desc; }

private:
    const QString m_name;
    const QString m_desc;
};
