#pragma once

#include <QObject>

class CStatistic : public QObject
{
    Q_OBJECT
public:
    explicit CStatistic(QObject* aParent = nullptr) : QObject(aParent) {}
};
