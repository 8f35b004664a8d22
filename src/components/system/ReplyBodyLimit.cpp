#include "components/system/ReplyBodyLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>

ReplyBodyLimit* ReplyBodyLimit::attach(QNetworkReply* reply, qint64 maxBytes)
{
  return new ReplyBodyLimit(reply, maxBytes);
}

ReplyBodyLimit* ReplyBodyLimit::of(const QNetworkReply* reply)
{
  return reply ? reply->findChild<ReplyBodyLimit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ReplyBodyLimit::ReplyBodyLimit(QNetworkReply* reply, qint64 maxBytes)
  : QObject(reply), m_reply(reply), m_maxBytes(qMax<qint64>(0, maxBytes))
{
  // Without a bound Qt reads the socket as fast as it can, whatever the reply has taken; the body then
  // overshoots the limit by whatever arrived meanwhile, and after an abort the rest may still be read.
  reply->setReadBufferSize(qMin(m_maxBytes + 1, readAheadBytes));
  connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyBodyLimit::checkAnnouncedLength);
  connect(reply, &QNetworkReply::readyRead, this, &ReplyBodyLimit::takeArrived);
}

void ReplyBodyLimit::checkAnnouncedLength()
{
  const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
  if (announced.isValid() && announced.toLongLong() > m_maxBytes)
    exceed();
}

void ReplyBodyLimit::takeArrived()
{
  while (!m_exceeded && m_reply->bytesAvailable() > 0)
  {
    // One byte more than the limit tells a body at the limit from a longer one.
    const QByteArray chunk = m_reply->read(m_maxBytes + 1 - m_body.size());
    if (chunk.isEmpty())
      break;
    m_body += chunk;
    if (m_body.size() > m_maxBytes)
      exceed();
  }
}

void ReplyBodyLimit::exceed()
{
  if (m_exceeded)
    return;
  m_exceeded = true;
  m_body = QByteArray();
  if (!m_reply->isFinished())
    m_reply->abort();
}

QByteArray ReplyBodyLimit::body()
{
  takeArrived();
  return m_exceeded ? QByteArray() : m_body;
}
