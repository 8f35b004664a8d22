#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

#include <mpv/client.h>

// Owns the libmpv core of one video item. The object lives on a thread of its own, where the core is
// created and initialised; its setProperty/getProperty/command may be called from any thread, since
// libmpv's client API locks the core itself.
class MpvController : public QObject
{
  Q_OBJECT

public:
  explicit MpvController(QObject* parent = nullptr);
  ~MpvController() override;

  // The core is shared with the renderer: libmpv must outlive its render context, which is freed on
  // the render thread, possibly after this object is gone.
  using Handle = std::shared_ptr<mpv_handle>;

  mpv_handle* mpv() const { return m_handle.get(); }
  Handle sharedHandle() const { return m_handle; }

  Q_INVOKABLE QVariant getProperty(const QString& name);
  Q_INVOKABLE QVariant command(const QVariant& args);

  static QVariant nodeToVariant(const mpv_node* node);

public Q_SLOTS:
  // Creates and initialises the core; runs on the controller's thread.
  void init();
  int setProperty(const QString& name, const QVariant& value);

private:
  Handle m_handle;
};

Q_DECLARE_METATYPE(MpvController*)
