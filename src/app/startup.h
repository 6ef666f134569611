#pragma once

#include <QUrl>

class QApplication;

// Sizes the scene graph's texture atlas for the window's few small images (icons, the logo); to
// be called before the first window. A size the environment sets is kept.
void sizeTextureAtlas();

// Loads the main document into a fresh engine and runs the event loop.
// Returns -1 at once, without entering the loop, when no root object was created.
int runMainDocument(QApplication& aApp, const QUrl& aUrl);

// What "--help" and "--version" print, or an empty text when the arguments ask for neither: they
// are answered before anything else (no display, no running copy, no file of the folder).
QString commandLineAnswer(int aArgc, const char* const* aArgv);

// The whole start-up: attributes, application object, types, organisation, main document.
int startApplication(int& aArgc, char** aArgv);
