#include "shell/ErrorMessage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include "settings/SettingsComponent.h"
#include "components/system/SystemComponent.h"

ErrorMessage::ErrorMessage(const QString& message, bool showReset)
{
  setIcon(QMessageBox::Critical);
  setText(QStringLiteral("Zephyrion encountered a fatal error and must exit"));
  setDetailedText(message);
  setInformativeText(QStringLiteral("Press help below to be redirected to our friendly support forums."
                                    "Press reset to reset configuration to the default and try again."
                                    "Press abort to exit."));
  setWindowTitle(QStringLiteral("Zephyrion Fatal Error!"));

  m_abortButton = addButton(QMessageBox::Abort);
  m_helpButton = addButton(QMessageBox::Help);
  if (showReset)
    m_resetButton = addButton(QMessageBox::Reset);
  // Return and Escape must do no harm: a reset is only ever asked for by its own button.
  setDefaultButton(QMessageBox::Abort);
  setEscapeButton(m_abortButton);

  connect(this, &QMessageBox::buttonClicked, this, &ErrorMessage::onButtonClicked, Qt::DirectConnection);
}

void ErrorMessage::onButtonClicked(QAbstractButton* button)
{
  if (button == m_abortButton)
  {
    QCoreApplication::quit();
  }
  else if (button && button == m_resetButton)
  {
    // The configuration is backed up before the restart is requested.
    SettingsComponent::backupConfigFile();
    SystemComponent::instance()->restart();
  }
  else if (button == m_helpButton)
  {
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://zephyrion.app/help")));
  }
}
