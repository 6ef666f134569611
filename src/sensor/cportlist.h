#pragma once

#include <QObject>

class CPortList : public QObject
{
    Q_OBJECT
public:
    explicit CPortList(QObject* aParent = nullptr) : QObject(aParent) {}
};
