#include "TakeUpOffer.h"

#include "platform/LocalProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QString kPrefix = QStringLiteral("window-");

} // namespace

QString window_journal_folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("run-journal"));
}

QString window_journal_path()
{
    return QDir(window_journal_folder())
        .filePath(kPrefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".json"));
}

std::optional<LeftRun> find_left_window_run()
{
    static const QRegularExpression name(QStringLiteral("^window-([0-9]{1,10})\\.json$"));
    const QDir folder(window_journal_folder());
    for (const QString &file : folder.entryList({kPrefix + QLatin1Char('*')}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        // Another window's run at work, or this window's own.
        if (pid == QCoreApplication::applicationPid() || local_process_exists(pid))
            continue;
        QString unread;
        std::optional<RunJournal> journal = read_run_journal(folder.filePath(file), &unread);
        if (!journal || journal->phase == RunJournal::Phase::Done)
            continue;
        return LeftRun{folder.filePath(file), std::move(*journal)};
    }
    return std::nullopt;
}

QString take_up_offer_text(const RunJournal &journal, bool english)
{
    const int script = journal.current > 0 ? journal.current : journal.judged.size() + 1;
    const QString when = journal.current_started.isValid()
        ? journal.current_started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        : journal.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString where = journal.phase == RunJournal::Phase::Downloads
        ? (english ? QStringLiteral("its downloads") : QStringLiteral("下载"))
        : (english ? QStringLiteral("script %1 of %2, %3").arg(script).arg(journal.count).arg(journal.current_file)
                   : QStringLiteral("第 %1 个脚本 (共 %2 个), %3").arg(script).arg(journal.count).arg(journal.current_file));
    return english ? QStringLiteral("A run was under way when the program ended:\n%1 (%2), %3, started %4.\n\n"
                                    "Follow it again (asks for the password, and goes on where it was), "
                                    "or let it go (ends the script on the device)?")
                         .arg(journal.host, journal.product, where, when)
                   : QStringLiteral("程序结束时有一个运行正在进行:\n%1 (%2), %3, 开始于 %4。\n\n"
                                    "重新跟随 (需要输入密码, 从中断处继续), 还是放弃 (结束设备上的脚本)?")
                         .arg(journal.host, journal.product, where, when);
}
