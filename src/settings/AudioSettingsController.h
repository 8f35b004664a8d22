#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class SettingsComponent;

// Keeps the audio screen in step with the device type: offers or hides the channel setting and the
// passthrough codecs. Only the entries' hidden flags change, never a stored value.
class AudioSettingsController : public QObject
{
  Q_OBJECT

public:
  // The parent is the settings component whose "audio" section is followed.
  explicit AudioSettingsController(QObject* parent);

  // The player's passthrough codecs, in its order; each has the audio setting "passthrough." + codec.
  static QStringList passthroughCodecs();

Q_SIGNALS:
  void settingsUpdated(const QString& section, const QVariant& description);

public Q_SLOTS:
  void valuesUpdated(const QVariantMap& values);

private:
  SettingsComponent* settings() const;
};
