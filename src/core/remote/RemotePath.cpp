#include "remote/RemotePath.h"

namespace {

// A file name stays within what folders take (255 bytes) with its dot and
// unique end around it.
constexpr int kNameKept = 100;

// The folder part of `path`, with its last "/" ("" for a bare name).
QString folder_of(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString join_remote_path(const QString &dir, const QString &name)
{
    if (dir.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

UploadPaths upload_paths(const QString &remote, const QString &within, const QString &unique)
{
    UploadPaths paths;
    const QString name = remote.mid(remote.lastIndexOf(QLatin1Char('/')) + 1);
    const QString hidden = QLatin1Char('.') + name.left(kNameKept) + QLatin1Char('.') + unique;
    const QString top = join_remote_path(within, QString());
    // An empty `within` is the login's start folder, below which lie the
    // relative paths alone.
    const bool below = remote.size() > top.size() && remote.startsWith(top)
                       && (!top.isEmpty() || !remote.startsWith(QLatin1Char('/')));
    if (!below) {
        paths.temporary = folder_of(remote) + hidden;
        return paths;
    }
    paths.temporary = top + hidden;
    QString folder = top;
    const QStringList parts = remote.mid(top.size()).split(QLatin1Char('/'));
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (parts.at(i).isEmpty())
            continue;
        folder += parts.at(i);
        paths.folders.append(folder);
        folder += QLatin1Char('/');
    }
    return paths;
}
