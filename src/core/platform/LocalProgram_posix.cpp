#include "platform/LocalProgram.h"

#include <QFileInfo>
#include <QProcess>

bool launch_local_program(const QString &program, const QString &argument)
{
    const QFileInfo info(program);
    if (!info.isFile())
        return false;
    if (info.isExecutable())
        return QProcess::startDetached(program, {argument});
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {program, argument});
}
