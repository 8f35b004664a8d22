#pragma once

#include <QHash>
#include <QMutex>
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
  // A command that may change options (all but the few changesNoOption names) makes every value
  // recorded by setPropertyIfChanged unknown again.
  Q_INVOKABLE QVariant command(const QVariant& args);
  // The same without waiting: libmpv answers with a command reply event carrying replyId, and
  // mpv_abort_async_command with it stops the command. Answers libmpv's error code for the request.
  int commandAsync(const QVariant& args, quint64 replyId);

  // Skips the write when this function last wrote the same value for the name and nothing has
  // written the name, or run a command that may change options, since. For options libmpv never
  // changes on its own: a redundant write still waits for the core, which may be busy tearing down a
  // file.
  int setPropertyIfChanged(const QString& name, const QVariant& value);
  // For whoever reaches libmpv without the controller (command texts run on the handle).
  void forgetWrittenValues();

  static QVariant nodeToVariant(const mpv_node* node);

public Q_SLOTS:
  // Creates and initialises the core; runs on the controller's thread.
  void init();
  int setProperty(const QString& name, const QVariant& value);

private:
  int write(const QString& name, const QVariant& value);
  static bool changesNoOption(const QVariant& args);

  Handle m_handle;
  // The item's writes arrive on the controller's thread, the player's on the GUI thread.
  QMutex m_writtenMutex;
  QHash<QString, QVariant> m_written;
};

Q_DECLARE_METATYPE(MpvController*)
