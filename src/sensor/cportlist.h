#pragma once

#include "sensor/cportinfo.h"

#include <QList>
#include <QObject>

// The serial ports of the machine, enumerated on demand for the settings page.
//
// The list owns its items only until its next refresh. Destroying the list leaves the items of
// its last enumeration alive on purpose: the window keeps the chosen port after the settings
// page, and with it the list, is gone.
class CPortList : public QObject
{
    Q_OBJECT

public:
    explicit CPortList(QObject* aParent = nullptr);

signals:
    void changed(int aTotalCount);

public:
    Q_INVOKABLE void refresh();
    Q_INVOKABLE CPortInfo* getItemAt(int aIdx);
    // The names a refresh would list now, without touching the items: the settings page asks
    // this to see whether a port came or went.
    Q_INVOKABLE QStringList listedNames() const;

private:
    void deleteItems();

    QList<CPortInfo*> m_items;
};
