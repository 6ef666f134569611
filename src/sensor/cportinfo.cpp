/*
 * Keeps its own copies of both texts, fixed from construction on.
 */
#include "sensor/cportinfo.h"

CPortInfo::CPortInfo(const QString& aName, const QString& aDesc, QObject* aParent)
    : QObject(aParent), m_name(aName), m_desc(aDesc)
{}
