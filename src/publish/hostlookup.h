#pragma once

#include <QByteArray>

#include <functional>

// The broker's address, looked up so that Stop can interrupt a look-up that hangs (a name
// server that never answers): the system's asynchronous resolver, asked again every 100 ms
// whether to give up.
namespace HostLookup {

// The numeric address of aHost (aHost itself when it is one), or aHost when aKeepName and it
// was found (the name is needed to check a certificate). Empty when the name was not found, or
// when aStop said so; aStopped tells the two apart.
QByteArray resolve(const QByteArray& aHost, bool aKeepName, const std::function<bool()>& aStop,
                   bool& aStopped);

} // namespace HostLookup
