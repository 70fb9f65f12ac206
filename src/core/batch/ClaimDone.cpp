#include "batch/ClaimDone.h"

#include "deployment/Config.h"
#include "deployment/ConfigWithoutPassword.h"
#include "deployment/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kDoneName = QStringLiteral("config.json.remove");

// The claim becomes config.json.remove, replacing an older one, so that the
// next scan leaves the folder alone. Without its password: that copy is
// written under a temporary name and renamed into place before the claim is
// removed, so that neither is ever half there. Empty on success, else why not.
QString turn_into_done(const QDir &folder, const QString &from)
{
    const QString to = folder.filePath(kDoneName);
    // A claim that is a link is renamed as it is: what it leads to is not copied in.
    const FileContent content = read_regular_file(from, Config::kMaxFileSize, Links::Refused);
    const std::optional<QByteArray> kept =
        content.problem == FileContent::Problem::None ? config_without_password(content.bytes) : std::nullopt;
    const QFileInfo older(to);
    // A link there is not written through, and a plain rename replaces nothing.
    if (older.isSymLink() || (older.exists() && !kept)) {
        QFile file(to);
        if (!file.remove())
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(to), file.errorString());
    }
    if (!kept) {
        QFile file(from);
        if (!file.rename(to))
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(from), file.errorString());
        return QString();
    }
    QSaveFile copy(to);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(*kept) != kept->size() || !copy.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(to), copy.errorString());
    QFile file(from);
    if (!file.remove())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(from), file.errorString());
    return QString();
}

} // namespace

QString mark_claim_done(const QDir &folder, const QString &claim)
{
    const QString why = turn_into_done(folder, claim);
    if (!why.isEmpty() && QFileInfo::exists(claim))
        QFile(claim).rename(folder.filePath(QStringLiteral("config.json")));
    return why;
}
