#pragma once

#include <QCommandLineParser>
#include <QString>
#include <optional>

// The program's options and the answers main gives before any window exists. Each answer* function returns
// the exit code when the process is to end, or nothing to go on.
namespace CommandLine
{
void addOptions(QCommandLineParser& parser);
std::optional<int> answerHelpAndLicenses(const QCommandLineParser& parser);
void showLicenses();
std::optional<int> applyConfigDir(const QCommandLineParser& parser);
std::optional<int> runProfileCommand(const QCommandLineParser& parser);
std::optional<int> chooseProfile(const QCommandLineParser& parser);
std::optional<int> applyLogLevel(const QCommandLineParser& parser);
void setQtEnvironment(const QCommandLineParser& parser);
void setBrowserEngineEnvironment(const QCommandLineParser& parser);
}
