#pragma once

class QLocalSocket;

// Who is at the other end of a local socket connection.
namespace PeerCredentials
{
// True when the connected peer runs as this process's user. On Windows the pipe's access list restricts the
// server to this user and the client end is not checked.
bool isSameUser(const QLocalSocket* socket);
}
