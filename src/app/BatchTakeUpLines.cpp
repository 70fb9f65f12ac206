#include "BatchTakeUpLines.h"

#include "VisibleText.h"

QString batch_take_up_line(const QString &folder, const ClaimSeen &claim, bool english)
{
    const QString when = claim.name.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
    const QString pid = QString::number(claim.name.pid);
    const QString line = english
        ? QStringLiteral("%1: taking up the run that process %2 of this machine claimed at %3 and left unfinished; "
                         "scripts that ran are not run again")
        : QStringLiteral("%1: 接续本机进程 %2 于 %3 认领且未完成的运行; 已运行的脚本不会再次运行");
    return line.arg(visible_text(folder), pid, when);
}
