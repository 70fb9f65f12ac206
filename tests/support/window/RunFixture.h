#pragma once

#include "FixtureDeployment.h"
#include "MessageBoxCatcher.h"
#include "TestDevice.h"
#include "myUI.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The lines of the output pane, empty ones left out, and each run's closing
// line with its report's digest too (reportLine() has the last).
QStringList paneLines(const UI &ui);
// A run's pane lines cut where its recap begins, at its last large PASS or
// FAIL (in either language): the lines of its steps, and the recap's.
struct PaneRun {
    QStringList steps;
    QStringList recap;
};
PaneRun splitAtRecap(const QStringList &lines);
// The pane's last line after a run that wrote its report, "Report <json>:
// SHA-256 <digest>"; empty when there is none.
QString reportLine(const UI &ui);
// One record of config.json's execute list.
QJsonObject script(const QString &file, const QString &args, const QString &resultFile);
// A result file's bytes: its lines end with the platform's line ending.
QByteArray nativeLines(QByteArray bytes);

// What a suite of whole runs shares: the test device, a known-hosts file of
// its own, and per test a fresh deployment and a folder on the device for the
// uploads and downloads. A suite derives from it beside QObject.
class RunFixture
{
protected:
    // For initTestCase: starts the device and points connections at the
    // fixture's known-hosts file.
    bool startDevice();
    // For init and cleanup.
    void setUpRun();
    void tearDownRun();

    // A config.json for the device, with the given scripts (each file written
    // into the product folder with the given content) and download list.
    void configure(const QList<QPair<QJsonObject, QByteArray>> &scripts, const QString &downloads = QString(),
                   const QJsonObject &extra = {});
    std::unique_ptr<UI> makeFilledUi();
    void runAndWait(UI &ui, MessageBoxCatcher *boxes = nullptr);
    QString resultFile(const QString &name) const
    {
        return _deployment->path(QStringLiteral("Server/tmp/127.0.0.1_") + name);
    }
    QByteArray secretsFound(const QByteArray &bytes) const;
    // That folder as the device names it.
    QString remoteDir() const;

    TestDevice _device;
    QTemporaryDir _knownHosts;
    std::unique_ptr<FixtureDeployment> _deployment;
    std::unique_ptr<QTemporaryDir> _remote; // upload and download folder on the device
    // Where configure() sends the login: the device's own port unless a test
    // puts something between.
    int _loginPort = 0;
};
