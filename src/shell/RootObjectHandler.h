#pragma once

#include <QUrl>

class QObject;
class UniqueApplication;

// Attaches the main window once QML has created it. Throws FatalException when nothing was created.
void onRootObjectCreated(QObject* object, const QUrl& url, UniqueApplication* uniqueApp);
