#include "LinuxSide.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Wine starts a Linux program without a handle to wait on and without the
// pipes asked for, so the command leaves its output and exit status in files
// of an exchange folder, and the status file appears last.
LinuxCommandResult run_through_files(const QString &command, int timeoutMs, const QString &workingFolder,
                                     bool mergeErrors)
{
    LinuxCommandResult result;
    QTemporaryDir exchange;
    if (!exchange.isValid())
        return result;
    const QString linux = linuxPathOf(exchange.path());
    QByteArray script = "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n";
    if (!workingFolder.isEmpty())
        script += "cd " + bashQuoted(workingFolder).toUtf8() + " || exit 127\n";
    script += command.toUtf8() + '\n';
    const QByteArray errors = mergeErrors ? "2>&1" : "2>\"$x/err\"";
    const QByteArray wrapper = "x=" + bashQuoted(linux).toUtf8() + "\n"
        "bash \"$x/command\" >\"$x/out\" " + errors + " </dev/null &\n"
        "echo $! >\"$x/pid\"\n"
        "wait $!\n"
        "echo $? >\"$x/status.part\" && mv \"$x/status.part\" \"$x/status\"\n";
    if (!write_file(exchange.filePath(QStringLiteral("command")), script)
        || !write_file(exchange.filePath(QStringLiteral("wrapper")), wrapper))
        return result;
    if (!QProcess::startDetached(QStringLiteral("Z:/bin/bash"), {linux + QStringLiteral("/wrapper")}))
        return result;

    const QString statusFile = exchange.filePath(QStringLiteral("status"));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(statusFile) && clock.elapsed() < timeoutMs)
        QThread::msleep(clock.elapsed() < 1000 ? 5 : 50);
    if (!QFileInfo::exists(statusFile)) {
        const QByteArray pid = read_file(exchange.filePath(QStringLiteral("pid"))).trimmed();
        if (!pid.isEmpty())
            QProcess::startDetached(QStringLiteral("Z:/bin/kill"), {QStringLiteral("-KILL"), QString::fromLatin1(pid)});
        return result;
    }
    result.status = read_file(statusFile).trimmed().toInt();
    result.out = read_file(exchange.filePath(QStringLiteral("out")));
    result.err = read_file(exchange.filePath(QStringLiteral("err")));
    return result;
}
#endif

} // namespace

LinuxCommandResult runOnLinux(const QString &command, int timeoutMs, const QString &workingFolder,
                              bool mergeErrors)
{
#ifdef Q_OS_WIN
    return run_through_files(command, timeoutMs, workingFolder, mergeErrors);
#else
    LinuxCommandResult result;
    QProcess process;
    if (mergeErrors)
        process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
#endif
}

QString localViewOf(const QString &linuxPath)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:") + linuxPath;
#else
    return linuxPath;
#endif
}

QString linuxPathOf(const QString &localPath)
{
#ifdef Q_OS_WIN
    // Wine's own answer, for any drive.
    using ToUnix = char *(__cdecl *)(LPCWSTR);
    static const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (toUnix) {
        const QString native = QDir::toNativeSeparators(QFileInfo(localPath).absoluteFilePath());
        if (char *unix = toUnix(reinterpret_cast<LPCWSTR>(native.utf16()))) {
            const QString path = QString::fromUtf8(unix);
            HeapFree(GetProcessHeap(), 0, unix);
            return path;
        }
    }
#endif
    return localPath;
}

QString bashQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString gbkLocaleFolder()
{
    // Made once per test program, into a scratch folder of its own: the
    // system's locales stay as they are.
    static QTemporaryDir folder;
    static const QString made = [] {
        if (!folder.isValid())
            return QString();
        const QString linux = linuxPathOf(folder.path());
        const LinuxCommandResult done = runOnLinux(
            QStringLiteral("localedef -f GBK -i zh_CN %1/zh_CN.GBK >/dev/null 2>&1; LOCPATH=%1 LC_ALL=zh_CN.GBK locale charmap")
                .arg(bashQuoted(linux)),
            60000);
        return done.status == 0 && done.out.trimmed() == "GBK" ? linux : QString();
    }();
    return made;
}
