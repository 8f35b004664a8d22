#pragma once

#include "components/ComponentBase.h"

class SystemComponent : public ComponentBase
{
  Q_OBJECT

public:
  static SystemComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "system"; }
  bool exportToWebChannel() override { return true; }

  Q_INVOKABLE void restart();
  Q_INVOKABLE void hello(const QString& version);

  bool isWebClientConnected() const { return !m_webClientVersion.isEmpty(); }

protected:
  SystemComponent() = default;

private:
  QString m_webClientVersion;
};
