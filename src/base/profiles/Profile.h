#pragma once

#include <QString>

// One profile, named by its folder id; answers its folders. An empty id means no profile.
class Profile
{
public:
  Profile() = default;
  explicit Profile(const QString& id) : m_id(id) {}

  QString id() const { return m_id; }
  bool isEmpty() const { return m_id.isEmpty(); }

  QString dataPath(const QString& subPath = QString()) const;
  QString cachePath(const QString& subPath = QString()) const;
  QString logsPath() const;
  QString name() const;
  void ensureDirectories() const;

  bool operator==(const Profile& other) const { return m_id == other.m_id; }
  bool operator!=(const Profile& other) const { return m_id != other.m_id; }

private:
  QString m_id;
};
