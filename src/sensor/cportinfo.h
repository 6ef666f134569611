#pragma once

#include <QObject>

class CPortInfo : public QObject
{
    Q_OBJECT
public:
    explicit CPortInfo(QObject* aParent = nullptr) : QObject(aParent) {}
};
