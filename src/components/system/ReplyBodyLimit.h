#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

// Reads a server's answer as it arrives, never more than a limit: an announced length past it, or more
// body than it, aborts the reply at once and keeps none of it. The reply's own buffer stays small, so the
// network thread cannot run far ahead of the limit, and an aborted transfer ends instead of the rest of
// the body being read and thrown away in the background.
class ReplyBodyLimit : public QObject
{
  Q_OBJECT

public:
  // How far the network thread may read ahead of what has been taken from the reply.
  static constexpr qint64 readAheadBytes = 256 * 1024;

  // Made as the reply's child, before any of the body arrives; it goes with the reply.
  static ReplyBodyLimit* attach(QNetworkReply* reply, qint64 maxBytes);
  // The limit attached to a reply, or nullptr.
  static ReplyBodyLimit* of(const QNetworkReply* reply);

  bool exceeded() const { return m_exceeded; }
  qint64 maxBytes() const { return m_maxBytes; }
  // The whole body, once the reply has finished; empty for a reply past the limit.
  QByteArray body();

private:
  ReplyBodyLimit(QNetworkReply* reply, qint64 maxBytes);
  void checkAnnouncedLength();
  void takeArrived();
  void exceed();

  QNetworkReply* m_reply;
  qint64 m_maxBytes;
  QByteArray m_body;
  bool m_exceeded = false;
};
