#pragma once

#include <QUrl>

class QObject;
class QQuickWindow;
class UniqueApplication;

// Attaches the main window once QML has created it. Throws FatalException when nothing was created.
void onRootObjectCreated(QObject* object, const QUrl& url, UniqueApplication* uniqueApp);

// Sets the window's "firstFrameShown" property once its first frame is on screen; the web view's layer,
// which would make that frame slower, waits for it.
void markFirstFrameShown(QQuickWindow* window);
