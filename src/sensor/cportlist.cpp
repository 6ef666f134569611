#include "sensor/cportlist.h"

#include "sensor/portenumeration.h"
#include "sensor/portrules.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace {

// QML needs the pointer type to receive items from getItemAt.
void registerItemType()
{
    static const int type = qRegisterMetaType<CPortInfo*>("CPortInfo*");
    Q_UNUSED(type)
}

} // namespace

CPortList::CPortList(QObject* aParent) : QObject(aParent)
{
    registerItemType();
}

void CPortList::refresh()
{
    deleteItems();
    const QString platform = QGuiApplication::platformName();
    const QVector<PortDetails> ports = PortEnumeration::available();
    for (const PortDetails& port : ports) {
        if (!PortRules::isListed(port.name, platform))
            continue;
        auto* item =
            new CPortInfo(port.name, PortRules::describe(port.description, port.manufacturer));
        // Without this the QML engine would collect an item it got from getItemAt while the
        // window still holds it as the selected port.
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        m_items.append(item);
    }
    emit changed(m_items.size());
}

QStringList CPortList::listedNames() const
{
    const QString platform = QGuiApplication::platformName();
    QStringList names;
    for (const PortDetails& port : PortEnumeration::available()) {
        if (PortRules::isListed(port.name, platform))
            names.append(port.name);
    }
    return names;
}

CPortInfo* CPortList::getItemAt(int aIdx)
{
    if (aIdx < 0 || aIdx >= m_items.size())
        return nullptr;
    return m_items.at(aIdx);
}

void CPortList::deleteItems()
{
    qDeleteAll(m_items);
    m_items.clear();
}
