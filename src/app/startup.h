#pragma once

#include <QUrl>

class QApplication;

// Loads the main document into a fresh engine and runs the event loop.
// Returns -1 at once, without entering the loop, when no root object was created.
int runMainDocument(QApplication& aApp, const QUrl& aUrl);

// The whole start-up: attributes, application object, types, organisation, main document.
int startApplication(int& aArgc, char** aArgv);
