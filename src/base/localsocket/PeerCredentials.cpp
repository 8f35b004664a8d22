#include "base/localsocket/PeerCredentials.h"

#include <QLocalSocket>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace PeerCredentials
{
bool isSameUser(const QLocalSocket* socket)
{
  if (!socket || socket->state() != QLocalSocket::ConnectedState)
    return false;
#if defined(Q_OS_WIN)
  return true;
#else
  const int fd = int(socket->socketDescriptor());
  if (fd < 0)
    return false;
#if defined(Q_OS_LINUX)
  struct ucred credentials = {};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
    return false;
  return credentials.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0)
    return false;
  return uid == ::geteuid();
#endif
#endif
}
}
