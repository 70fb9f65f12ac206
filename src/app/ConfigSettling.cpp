#include "ConfigSettling.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

ConfigSettling::ConfigSettling(std::chrono::milliseconds quiet) : _quiet_ms(quiet.count()) {}

bool ConfigSettling::settled(const QString &folder)
{
    const QFileInfo info(QDir(folder).filePath(QStringLiteral("config.json")));
    Look now;
    now.exists = info.exists();
    if (now.exists) {
        now.size = info.size();
        now.modified_ms = info.lastModified().toMSecsSinceEpoch();
    }
    const auto found = _seen.find(folder);
    if (found == _seen.end() || !(found->second.look == now)) {
        Seen &seen = _seen[folder];
        seen.look = now;
        seen.since.start();
        return false;
    }
    const qint64 quietFor =
        std::max(QDateTime::currentMSecsSinceEpoch() - now.modified_ms, found->second.since.elapsed());
    return now.exists && quietFor >= _quiet_ms;
}

void ConfigSettling::forget(const QString &folder)
{
    _seen.erase(folder);
}
