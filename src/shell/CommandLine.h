#pragma once

#include <QCommandLineParser>
#include <QString>
#include <optional>

// The program's options and the answers main gives before any window exists. Each answer* function returns
// the exit code when the process is to end, or nothing to go on.
namespace CommandLine
{
void addOptions(QCommandLineParser& parser);
// programName fills the usage line: help is answered after the temporary application object is gone,
// so Qt cannot name the program itself.
std::optional<int> answerHelpAndLicenses(const QCommandLineParser& parser, const QString& programName = QString());
void showLicenses();
std::optional<int> applyConfigDir(const QCommandLineParser& parser);
std::optional<int> runProfileCommand(const QCommandLineParser& parser);
std::optional<int> chooseProfile(const QCommandLineParser& parser);
std::optional<int> applyLogLevel(const QCommandLineParser& parser);
void setQtEnvironment(const QCommandLineParser& parser);
void setBrowserEngineEnvironment(const QCommandLineParser& parser);
}
