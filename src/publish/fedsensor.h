#pragma once

#include <QString>

// Another sensor as the publisher follows it: a row of the other sensors' list.
struct FedSensor
{
    QString key; // its id on the broker; never changes
    QString name;
    QString model;
    QString version;
    QString state;                         // "recording", "waiting", "stopped", "failed"
    bool measures[3] = {true, true, true}; // temperature, humidity, pressure
    int waitingMinutes = 0;                // held back by its store (another program's lock)

    // What a change of its state means on the broker.
    enum class Step
    {
        None,
        Connected, // recording: online, discovery
        Lost,      // a failed poll or a lost port: offline, the connection stays
        Stopped,   // offline; the connection closes once its minutes are out
    };
    static Step step(const QString& aBefore, const QString& aAfter);
};
