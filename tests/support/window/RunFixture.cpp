#include "RunFixture.h"

#include "LinuxSide.h"
#include "WindowState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The pane's closing line after a run: the report and its digest.
bool is_report_line(const QString &line)
{
    static const QRegularExpression report(QStringLiteral("^(Report|报告) .*: SHA-256 [0-9a-f]{64}$"));
    return report.match(line).hasMatch();
}

QStringList all_pane_lines(const UI &ui)
{
    QStringList lines;
    for (const QString &line : ui.text->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace

QStringList paneLines(const UI &ui)
{
    QStringList lines;
    for (const QString &line : all_pane_lines(ui))
        if (!is_report_line(line))
            lines << line;
    return lines;
}

QString reportLine(const UI &ui)
{
    const QStringList lines = all_pane_lines(ui);
    return !lines.isEmpty() && is_report_line(lines.last()) ? lines.last() : QString();
}

PaneRun splitAtRecap(const QStringList &lines)
{
    static const QStringList openings{QStringLiteral("\u2714 PASS"), QStringLiteral("\u2718 FAIL"),
                                      QStringLiteral("\u2714 通过"), QStringLiteral("\u2718 失败")};
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (openings.contains(lines.at(i)))
            return {lines.mid(0, i), lines.mid(i)};
    }
    return {lines, {}};
}

QJsonObject script(const QString &file, const QString &args, const QString &resultFile)
{
    return QJsonObject{{"file", file}, {"args", args}, {"result_file", resultFile}};
}

// A result file's bytes: its lines end with the platform's line ending.
QByteArray nativeLines(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

bool RunFixture::startDevice()
{
    if (!_device.start())
        return false;
    connectWithKnownHostsIn(_knownHosts.path());
    endProgramsByThrowing();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}

void RunFixture::setUpRun()
{
    _deployment = std::make_unique<FixtureDeployment>();
    _deployment->writeFile(QStringLiteral("language/config"), "EN");
    _remote = TestDevice::makeSharedFolder(QStringLiteral("diag-run"));
    _loginPort = 0;
}

void RunFixture::tearDownRun()
{
    _deployment.reset();
    _remote.reset();
}

QString RunFixture::remoteDir() const
{
    return linuxPathOf(_remote->path());
}

void RunFixture::configure(const QList<QPair<QJsonObject, QByteArray>> &scripts, const QString &downloads,
                           const QJsonObject &extra)
{
    QJsonArray records;
    for (const auto &entry : scripts) {
        records.append(entry.first);
        _deployment->writeFile(QStringLiteral("Server/") + entry.first.value("file").toString(), entry.second);
    }
    QJsonObject config{
        {"login", QJsonObject{{"host", _device.host()},
                              {"port", _loginPort > 0 ? _loginPort : _device.port()},
                              {"username", _device.user()}}},
        {"execute", records},
        {"dir_config", QJsonObject{{"upload_dir", remoteDir() + "/"}, {"download_dir", remoteDir()},
                                   {"download_file", downloads}}},
        {"model", QJsonArray{"SR-2200"}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config.insert(it.key(), it.value());
    // Marked as the UTF-8 it is: a file without the mark is read in the
    // system's own encoding, which on Windows is the ANSI code page.
    _deployment->writeConfig(QStringLiteral("Server"), "\xEF\xBB\xBF" + QJsonDocument(config).toJson());
    _deployment->seal();
}

std::unique_ptr<UI> RunFixture::makeFilledUi()
{
    auto ui = std::make_unique<UI>();
    ui->passwd_qle->setText(QStringLiteral("  ") + _device.password() + QStringLiteral(" "));
    ui->rd_pdtype->setChecked(false); // the device knows the password without the suffix
    ui->sn_qle->setText(QStringLiteral("SN-0001"));
    ui->mark_qle->setText(QString());
    ui->customer_qle->setText(QStringLiteral("Acme 客户"));
    ui->region_qle->setText(QStringLiteral("North"));
    ui->email_qle->setText(QStringLiteral("eng@example.com"));
    ui->test_qle->setText(QStringLiteral("Li Lei"));
    return ui;
}

void RunFixture::runAndWait(UI &ui, MessageBoxCatcher *boxes)
{
    std::unique_ptr<MessageBoxCatcher> own;
    if (!boxes) {
        own = std::make_unique<MessageBoxCatcher>();
        boxes = own.get();
    }
    ui.submit();
    QVERIFY(!ui.run_under_way());
}

QByteArray RunFixture::secretsFound(const QByteArray &bytes) const
{
    for (const QString &secret : {_device.password(), FixtureDeployment::archivePassword(),
                                  FixtureDeployment::passwordSuffix(), QStringLiteral("Burn-1")}) {
        if (bytes.contains(secret.toUtf8()))
            return secret.toUtf8();
    }
    return QByteArray();
}
