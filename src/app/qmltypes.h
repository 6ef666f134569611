#pragma once

// Makes the native classes creatable from QML, each in its own one-type module.
// Called by main and by the QML tests, so both see exactly the same types.
void registerQmlTypes();
