#include "BatchRetryLines.h"

#include "VisibleText.h"

#include <QDir>

namespace {

QString pick(bool english, const QString &en, const QString &zh)
{
    return english ? en : zh;
}

QString shown_path(const QString &path)
{
    return visible_text(QDir::toNativeSeparators(path));
}

// A list of script names, each shown as one line's text.
QString files_text(const QStringList &files)
{
    QStringList shown;
    for (const QString &file : files)
        shown << visible_text(file);
    return shown.isEmpty() ? QStringLiteral("-") : shown.join(QStringLiteral(", "));
}

} // namespace

QString batch_retry_unreadable_line(const QString &why, bool english)
{
    return pick(english, QStringLiteral("Nothing is run again: %1"), QStringLiteral("未重新运行: %1"))
        .arg(visible_text(why));
}

QString batch_retry_no_folder_line(const QString &reportPath, bool english)
{
    return pick(english,
                QStringLiteral("%1 is not in a job folder's report folder: name the job folder after it, "
                               "diag-batch --retry-failed REPORT FOLDER"),
                QStringLiteral("%1 不在任务文件夹的 report 文件夹中: 请在其后指定任务文件夹, "
                               "diag-batch --retry-failed 报告 文件夹"))
        .arg(shown_path(reportPath));
}

QString batch_retry_nothing_line(const QString &reportPath, bool english)
{
    return pick(english, QStringLiteral("%1: every device passed every script; nothing to run again"),
                QStringLiteral("%1: 所有设备的全部脚本均已通过; 无需重新运行"))
        .arg(shown_path(reportPath));
}

QString batch_retry_no_config_line(const QString &folder, bool english)
{
    return pick(english,
                QStringLiteral("%1: no config.json to run again with: put the job's config.json back, with its "
                               "password (config.json.remove has it emptied)"),
                QStringLiteral("%1: 没有可用于重新运行的 config.json: 请放回该任务的 config.json 及其密码 "
                               "(config.json.remove 中的密码已清空)"))
        .arg(shown_path(folder));
}

QString batch_retry_misfit_line(const QString &folder, const RetryMisfit &misfit, bool english)
{
    const QString at = QStringLiteral("%1: ").arg(shown_path(folder));
    const QString host = visible_text(misfit.host);
    switch (misfit.kind) {
    case RetryMisfit::Kind::HostNotListed:
        return at
            + pick(english,
                   QStringLiteral("%1 of the report is not in ip_table; nothing is run again: use the config.json "
                                  "the report was made with"),
                   QStringLiteral("报告中的 %1 不在 ip_table 中; 未重新运行: 请使用生成该报告时的 config.json"))
                  .arg(host);
    case RetryMisfit::Kind::ScriptsDiffer:
        return at
            + pick(english,
                   QStringLiteral("execute lists other scripts than the report does for %1 (report: %2; "
                                  "config.json: %3); nothing is run again"),
                   QStringLiteral("execute 中的脚本与报告中 %1 的不同 (报告: %2; config.json: %3); 未重新运行"))
                  .arg(host, files_text(misfit.report_files), files_text(misfit.config_files));
    case RetryMisfit::Kind::None:
        break;
    }
    return QString();
}
