#pragma once

#include <QObject>

class CConfig : public QObject
{
    Q_OBJECT
public:
    explicit CConfig(QObject* aParent = nullptr) : QObject(aParent) {}
};
