#include "remote/RemotePath.h"

QString join_remote_path(const QString &dir, const QString &name)
{
    if (dir.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}
