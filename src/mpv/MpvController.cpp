#include "mpv/MpvController.h"
#include "mpv/MpvLibrary.h"

#include <QDebug>
#include <QMutexLocker>
#include <QStringList>
#include <deque>

namespace
{
// Builds an mpv_node tree from a Qt value; owns every buffer the tree points into.
class NodeBuilder
{
public:
  // The tree points into this object's own buffers, so the builder has to stay alive until the
  // libmpv call that reads node() has returned.
  explicit NodeBuilder(const QVariant& value) { fill(&m_root, value); }
  mpv_node* node() { return &m_root; }

private:
  void fill(mpv_node* node, const QVariant& value)
  {
    switch (value.typeId())
    {
      case QMetaType::UnknownType:
        node->format = MPV_FORMAT_NONE;
        break;
      case QMetaType::Bool:
        node->format = MPV_FORMAT_FLAG;
        node->u.flag = value.toBool() ? 1 : 0;
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::ULong:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
        node->format = MPV_FORMAT_INT64;
        node->u.int64 = value.toLongLong();
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        node->format = MPV_FORMAT_DOUBLE;
        node->u.double_ = value.toDouble();
        break;
      case QMetaType::QVariantList:
      case QMetaType::QStringList:
        fillList(node, value.toList());
        break;
      case QMetaType::QVariantMap:
        fillMap(node, value.toMap());
        break;
      default:
        // Strings come here, and so does every type without a case above, in whatever form
        // QVariant::toString gives it.
        node->format = MPV_FORMAT_STRING;
        node->u.string = store(value.toString().toUtf8());
        break;
    }
  }

  void fillList(mpv_node* node, const QVariantList& list)
  {
    mpv_node_list* nodeList = newList(list.size(), false);
    for (int i = 0; i < list.size(); ++i)
      fill(&nodeList->values[i], list.at(i));
    node->format = MPV_FORMAT_NODE_ARRAY;
    node->u.list = nodeList;
  }

  void fillMap(mpv_node* node, const QVariantMap& map)
  {
    mpv_node_list* nodeList = newList(map.size(), true);
    int i = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++i)
    {
      nodeList->keys[i] = store(it.key().toUtf8());
      fill(&nodeList->values[i], it.value());
    }
    node->format = MPV_FORMAT_NODE_MAP;
    node->u.list = nodeList;
  }

  // Returns a list whose value nodes are zeroed and whose key pointers are null; the caller fills
  // them in. keys stays null for arrays, as only maps have names.
  mpv_node_list* newList(qsizetype size, bool withKeys)
  {
    m_lists.emplace_back();
    mpv_node_list* nodeList = &m_lists.back();
    m_values.emplace_back(size);
    nodeList->num = int(size);
    nodeList->values = m_values.back().data();
    nodeList->keys = nullptr;
    if (withKeys)
    {
      m_keys.emplace_back(size, nullptr);
      nodeList->keys = m_keys.back().data();
    }
    return nodeList;
  }

  char* store(const QByteArray& bytes)
  {
    // The pushed copy still shares its data with the argument, so the non-const data() below
    // detaches it. The pointer returned thus belongs to the stored element and outlives the
    // caller's temporary.
    m_strings.push_back(bytes);
    return m_strings.back().data();
  }

  mpv_node m_root{};
  // Deques, because adding at the end leaves existing elements where they are. A nested list is
  // added while its parent is still being filled, and a vector that grew would move the nodes
  // already pointed to.
  std::deque<mpv_node_list> m_lists;
  std::deque<std::vector<mpv_node>> m_values;
  std::deque<std::vector<char*>> m_keys;
  std::deque<QByteArray> m_strings;
};
}

MpvController::MpvController(QObject* parent) : QObject(parent)
{
}

MpvController::~MpvController()
{
  // A callback the player installed must not fire into a controller that is gone.
  if (m_handle)
    mpv_set_wakeup_callback(m_handle.get(), nullptr, nullptr);
}

void MpvController::init()
{
  if (m_handle)
    return;

  mpv_handle* handle = mpv_create();
  if (!handle)
  {
    if (!MpvLibrary::isLoaded())
      qCritical().noquote() << "MpvController: libmpv is not available:" << MpvLibrary::errorString();
    else
      qCritical() << "MpvController: could not create the mpv core";
    return;
  }

  // Whatever reaches libmpv later, nothing of it may load code, read configuration, open a control
  // socket or follow a playlist into local files; these take effect at initialisation only, or are
  // the defaults a later option would have to undo (and the player refuses those options).
  static const struct
  {
    const char* name;
    const char* value;
  } safeDefaults[] = {
    // No configuration files, profiles chosen by them, or per-file configuration next to the media.
    {"config", "no"},
    {"load-auto-profiles", "no"},
    {"use-filedir-conf", "no"},
    // No scripts: user scripts, and the built-in ones (the console runs any command typed into it, the
    // youtube-dl hook starts whatever program its options name).
    {"load-scripts", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"ytdl", "no"},
    // No control socket and no input from the terminal or libmpv's own key bindings.
    {"input-ipc-server", ""},
    {"input-terminal", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    // Playlists from the network may name only network entries; nothing is resumed from or saved to
    // watch-later files.
    {"load-unsafe-playlists", "no"},
    {"resume-playback", "no"},
    {"save-position-on-quit", "no"},
  };
  for (const auto& option : safeDefaults)
  {
    if (mpv_set_option_string(handle, option.name, option.value) < 0)
      qWarning() << "MpvController: could not set" << option.name << "to" << option.value;
  }

  int result = mpv_initialize(handle);
  if (result < 0)
  {
    qCritical() << "MpvController: could not initialize mpv:" << mpv_error_string(result);
    mpv_terminate_destroy(handle);
    return;
  }

  m_handle = Handle(handle, [](mpv_handle* h) { mpv_terminate_destroy(h); });
}

// Forgets the recorded value before writing. If setPropertyIfChanged wrote 50, and 70 is then set
// here, a later setPropertyIfChanged with 50 finds no record and writes again.
int MpvController::setProperty(const QString& name, const QVariant& value)
{
  {
    QMutexLocker locker(&m_writtenMutex);
    m_written.remove(name);
  }
  return write(name, value);
}

// Returns 0, libmpv's success code, for a skipped write. The mutex is released during the write,
// which may wait for the core, so that other threads can still reach the table.
int MpvController::setPropertyIfChanged(const QString& name, const QVariant& value)
{
  {
    QMutexLocker locker(&m_writtenMutex);
    const auto it = m_written.constFind(name);
    // The types are compared as well, because QVariant treats an int 1 and a double 1.0 as equal
    // although they go to libmpv in different formats.
    if (it != m_written.cend() && it->metaType() == value.metaType() && *it == value)
      return 0;
  }
  const int result = write(name, value);
  QMutexLocker locker(&m_writtenMutex);
  // A failed write is tried again next time, and logged again.
  if (result >= 0)
    m_written.insert(name, value);
  else
    m_written.remove(name);
  return result;
}

void MpvController::forgetWrittenValues()
{
  QMutexLocker locker(&m_writtenMutex);
  m_written.clear();
}

int MpvController::write(const QString& name, const QVariant& value)
{
  if (!m_handle)
    return MPV_ERROR_UNINITIALIZED;

  NodeBuilder builder(value);
  int result = mpv_set_property(m_handle.get(), name.toUtf8().constData(), MPV_FORMAT_NODE, builder.node());
  if (result < 0)
    qWarning() << "MpvController: setting" << name << "to" << value << "failed:" << mpv_error_string(result);
  return result;
}

bool MpvController::changesNoOption(const QVariant& args)
{
  const QVariantList list = args.toList();
  const QString name = list.value(0).toString();
  // The player's own file options set none of the recorded ones; "set pause" is the player's play
  // and pause.
  static const QStringList kNone{QStringLiteral("stop"),           QStringLiteral("loadfile"),
                                 QStringLiteral("playlist_clear"), QStringLiteral("playlist-clear"),
                                 QStringLiteral("seek"),           QStringLiteral("hook-ack"),
                                 QStringLiteral("sub-add"),        QStringLiteral("audio-add")};
  return kNone.contains(name) || (name == QLatin1String("set") && list.value(1).toString() == QLatin1String("pause"));
}

QVariant MpvController::getProperty(const QString& name)
{
  if (!m_handle)
    return QVariant();

  // libmpv fills the node only on success, so the failure path below neither reads nor frees it.
  mpv_node node;
  int result = mpv_get_property(m_handle.get(), name.toUtf8().constData(), MPV_FORMAT_NODE, &node);
  if (result < 0)
    return QVariant();

  QVariant value = nodeToVariant(&node);
  mpv_free_node_contents(&node);
  return value;
}

QVariant MpvController::command(const QVariant& args)
{
  if (!m_handle)
    return QVariant();

  // Done before the command runs and whatever its outcome, so a command that fails halfway leaves
  // no stale record behind.
  if (!changesNoOption(args))
    forgetWrittenValues();

  NodeBuilder builder(args);
  mpv_node result;
  int error = mpv_command_node(m_handle.get(), builder.node(), &result);
  if (error < 0)
  {
    qWarning() << "MpvController: command" << args << "failed:" << mpv_error_string(error);
    return QVariant();
  }

  QVariant value = nodeToVariant(&result);
  mpv_free_node_contents(&result);
  return value;
}

int MpvController::commandAsync(const QVariant& args, quint64 replyId)
{
  if (!m_handle)
    return MPV_ERROR_UNINITIALIZED;

  if (!changesNoOption(args))
    forgetWrittenValues();

  NodeBuilder builder(args);
  const int error = mpv_command_node_async(m_handle.get(), replyId, builder.node());
  if (error < 0)
    qWarning() << "MpvController: command" << args << "failed:" << mpv_error_string(error);
  return error;
}

// Copies the whole tree recursively, so the caller can free the node right afterwards. Formats
// without a case here, such as an empty node, become an invalid QVariant.
QVariant MpvController::nodeToVariant(const mpv_node* node)
{
  switch (node->format)
  {
    case MPV_FORMAT_STRING:
      return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
      return bool(node->u.flag);
    case MPV_FORMAT_INT64:
      return qlonglong(node->u.int64);
    case MPV_FORMAT_DOUBLE:
      return node->u.double_;
    case MPV_FORMAT_NODE_ARRAY:
    {
      QVariantList list;
      for (int i = 0; i < node->u.list->num; ++i)
        list.append(nodeToVariant(&node->u.list->values[i]));
      return list;
    }
    case MPV_FORMAT_NODE_MAP:
    {
      QVariantMap map;
      for (int i = 0; i < node->u.list->num; ++i)
        map.insert(QString::fromUtf8(node->u.list->keys[i]), nodeToVariant(&node->u.list->values[i]));
      return map;
    }
    default:
      return QVariant();
  }
}
