#include "platform/LocalProgram.h"

#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

bool launch_local_program(const QString &program, const QString &argument)
{
    const QFileInfo info(program);
    if (!info.isFile())
        return false;
    if (info.isExecutable())
        return QProcess::startDetached(program, {argument});
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {program, argument});
}

bool local_process_exists(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 only asks; a process of another user answers "not permitted".
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
