#pragma once

#include <QObject>
#include <QVariant>

class LocalJsonServer;

// At most one running instance per profile: a second start tells the running one and ends.
class UniqueApplication : public QObject
{
  Q_OBJECT

public:
  explicit UniqueApplication(QObject* parent = nullptr, const QString& channel = QStringLiteral("singleton"));

  bool claimSingleInstance();

public Q_SLOTS:
  void handleMessage(const QVariant& message);

Q_SIGNALS:
  void otherApplicationStarted();

private:
  LocalJsonServer* server = nullptr;
  QString channel;
};
