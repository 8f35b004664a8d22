#pragma once

#include <QObject>

// Base of every component. Components are process-wide singletons reached through their own instance().
class ComponentBase : public QObject
{
public:
  explicit ComponentBase(QObject* parent = nullptr) : QObject(parent) {}

  virtual bool initialize() = 0;
  virtual const char* name() = 0;
  virtual bool exportToWebChannel() = 0;
  virtual void postInitialize() {}
};

Q_DECLARE_METATYPE(ComponentBase*)
