// A rack's measurements side by side: diag-batch as a process on twenty real
// devices, each printing its own values, one of them far from the others'
// while inside its limits; the statistics and the far device in the console
// and in the job's JSON report.

#include "DeviceRack.h"
#include "FixtureDeployment.h"
#include "report/ReportJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

constexpr int kRunBoundMs = 120000;
constexpr int kDevices = 20;
// The devices whose value stands out: one from a rack of close values, one
// from a rack of equal ones.
constexpr int kFastFan = 13;
constexpr int kHotBoard = 5;

QString batchProgram()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("diag-batch.exe");
#else
    const QString name = QStringLiteral("diag-batch");
#endif
    return QDir(QString::fromLocal8Bit(qgetenv("DIAG_DIST_DIR"))).filePath(name);
}

} // namespace

class TestBatchMeasure : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneBoardFarFromTheRackIsFlaggedInsideItsLimits();

private:
    DeviceRack _rack;
};

void TestBatchMeasure::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(QFileInfo(batchProgram()).isFile(), qPrintable(batchProgram()));
    QVERIFY2(_rack.startShared(kDevices), qPrintable(_rack.errorString()));
}

void TestBatchMeasure::cleanupTestCase()
{
    _rack.stop();
}

void TestBatchMeasure::oneBoardFarFromTheRackIsFlaggedInsideItsLimits()
{
    // Fans at 4500 to 4540 rpm, one at 6100; every board at 40 °C, one at 47.
    QJsonArray hosts;
    for (int i = 0; i < kDevices; ++i) {
        const int rpm = i == kFastFan ? 6100 : 4500 + 10 * (i % 5);
        const int temp = i == kHotBoard ? 47 : 40;
        QCOMPARE(_rack.device(i).run(QStringLiteral("rm -rf up && mkdir up && echo %1 > rpm && echo %2 > temp").arg(rpm).arg(temp)), 0);
        hosts.append(_rack.device(i).host());
    }
    FixtureDeployment deployment;
    deployment.writeFile(QStringLiteral("language/config"), "EN");
    deployment.writeFile(QStringLiteral("rack/fans.sh"),
                         "echo \"::measure fan1_rpm $(cat \"$HOME/rpm\") rpm\"\n"
                         "echo \"::measure cpu_temp $(cat \"$HOME/temp\") °C\" >&2\n");
    const QJsonObject config{
        {"login", QJsonObject{{"port", _rack.port()}, {"username", _rack.user()}, {"password", _rack.password()}}},
        {"ip_table", hosts},
        {"execute", QJsonArray{QJsonObject{{"file", "fans.sh"}, {"result_file", "fans.txt"},
                                           {"limits", QJsonObject{{"fan1_rpm", QJsonObject{{"min", 3000}, {"max", 9000}, {"unit", "rpm"}}},
                                                                  {"cpu_temp", QJsonObject{{"max", 85}, {"unit", "°C"}}}}}}}},
        {"dir_config", QJsonObject{{"upload_dir", "up/"}}},
    };
    // Marked as UTF-8: Windows reads an unmarked file in its ANSI code page.
    deployment.writeFile(QStringLiteral("rack/config.json"), "\xEF\xBB\xBF" + QJsonDocument(config).toJson());
    QFile written(deployment.path(QStringLiteral("rack/config.json")));
    QVERIFY(written.open(QIODevice::ReadWrite));
    QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    written.close();

    QTemporaryDir keys;
    QProcess batch;
    batch.setProgram(batchProgram());
    batch.setArguments({QStringLiteral("--known-hosts"), keys.filePath(QStringLiteral("known_hosts")), QStringLiteral("--once")});
    batch.setWorkingDirectory(deployment.root());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PROGRAMDATA"), keys.path());
    batch.setProcessEnvironment(environment);
    batch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    batch.start();
    QVERIFY(batch.waitForFinished(kRunBoundMs));
    // Windows' console lines end in CR LF.
    const QString out = QString::fromUtf8(batch.readAllStandardOutput()).remove(QLatin1Char('\r'));
    // Every device passed: far from the others is no failure.
    QVERIFY2(batch.exitCode() == 0, qPrintable(out));

    const QString fast = _rack.device(kFastFan).host();
    const QString hot = _rack.device(kHotBoard).host();
    QVERIFY2(out.contains(QStringLiteral("\n  fans.sh fan1_rpm: 20 devices, min 4500, median 4520, max 6100 rpm; "
                                         "far from the median: %1 6100\n").arg(fast)),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\n  fans.sh cpu_temp: 20 devices, min 40, median 40, max 47 °C; "
                                         "far from the median: %1 47\n").arg(hot)),
             qPrintable(out));

    const QStringList reports = QDir(deployment.path(QStringLiteral("rack/report"))).entryList({QStringLiteral("*.json")});
    QCOMPARE(reports.size(), 1);
    QFile json(deployment.path(QStringLiteral("rack/report/") + reports.first()));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QStringList rack;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.readAll()).object().value("rack").toArray()) {
        const QJsonObject spread = value.toObject();
        QStringList far;
        for (const QJsonValue &one : spread.value("far").toArray())
            far << one.toObject().value("host").toString() + '=' + QString::number(one.toObject().value("value").toDouble());
        rack << QStringLiteral("%1 %2 %3: %4, %5 / %6 / %7, spread %8, far %9")
                    .arg(spread.value("file").toString(), spread.value("name").toString(), spread.value("unit").toString())
                    .arg(spread.value("count").toInt())
                    .arg(spread.value("min").toDouble())
                    .arg(spread.value("median").toDouble())
                    .arg(spread.value("max").toDouble())
                    .arg(spread.value("spread").toDouble(), 0, 'f', 4)
                    .arg(far.join(','));
    }
    // The scaled median absolute deviation, 1.4826 x 10; with half the boards
    // or more equal, 1.2533 x the mean absolute deviation (7 / 20).
    QCOMPARE(rack, (QStringList{QStringLiteral("fans.sh fan1_rpm rpm: 20, 4500 / 4520 / 6100, spread 14.8260, far %1=6100").arg(fast),
                                QStringLiteral("fans.sh cpu_temp °C: 20, 40 / 40 / 47, spread 0.4387, far %1=47").arg(hot)}));
}

QTEST_GUILESS_MAIN(TestBatchMeasure)
#include "tst_batchmeasure.moc"
