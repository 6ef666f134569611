#pragma once

#include <QObject>
#include <QString>

// One serial port of an enumeration: the name the sensor connection opens and the text shown
// for it. An item never changes once built.
class CPortInfo : public QObject
{
    Q_OBJECT
    // Constant: bindings on the chosen port (the home page shows its name) are then legitimate.
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString desc READ desc CONSTANT)

public:
    CPortInfo(const QString& aName, const QString& aDesc, QObject* aParent = nullptr);

    QString name() const { return m_name; }
    QString desc() const { return m_desc; }

private:
    const QString m_name;
    const QString m_desc;
};
