#include "batch/JobClaim.h"

#include "platform/LocalFiles.h"
#include "platform/LocalProgram.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

const QString kPrefix = QStringLiteral("config.json.claimed-by-");
const QString kTimeFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
constexpr int kMostMachineChars = 64;

} // namespace

QString ClaimName::fileName() const
{
    return kPrefix + QStringLiteral("%1-pid-%2-at-%3").arg(machine).arg(pid).arg(at.toUTC().toString(kTimeFormat));
}

std::optional<ClaimName> ClaimName::parse(const QString &fileName)
{
    // The machine's name may hold '-': the pid and the time are found from the end.
    static const QRegularExpression pattern(QStringLiteral("^config\\.json\\.claimed-by-([A-Za-z0-9._-]{1,64})"
                                                           "-pid-([0-9]{1,10})-at-([0-9]{8}T[0-9]{6}Z)$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    ClaimName name;
    name.machine = match.captured(1);
    name.pid = match.captured(2).toLongLong();
    name.at = QDateTime::fromString(match.captured(3), kTimeFormat);
    name.at.setTimeSpec(Qt::UTC);
    if (!name.at.isValid())
        return std::nullopt;
    return name;
}

QString this_machine()
{
    QString name = QSysInfo::machineHostName().left(kMostMachineChars);
    for (QChar &c : name) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
            || c == QLatin1Char('-');
        if (!kept)
            c = QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

namespace {

Claim claim_by_renaming(const QDir &folder, const QString &from)
{
    ClaimName name;
    name.machine = this_machine();
    name.pid = QCoreApplication::applicationPid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    name.at = now.addMSecs(-now.time().msec());
    Claim claim;
    claim.path = folder.filePath(name.fileName());
    switch (rename_in_one_step(from, claim.path, &claim.reason)) {
    case RenameOutcome::Renamed:
        claim.result = Claim::Result::Claimed;
        break;
    case RenameOutcome::Gone:
        claim.result = Claim::Result::TakenByAnother;
        break;
    case RenameOutcome::Failed:
        claim.result = Claim::Result::Failed;
        break;
    }
    return claim;
}

} // namespace

Claim claim_job_folder(const QDir &folder)
{
    return claim_by_renaming(folder, folder.filePath(QStringLiteral("config.json")));
}

Claim claim_left_claim(const QDir &folder, const QString &claimFile)
{
    return claim_by_renaming(folder, folder.filePath(claimFile));
}

QList<ClaimSeen> claims_in(const QDir &folder, const QDateTime &now)
{
    QList<ClaimSeen> found;
    const QStringList files =
        folder.entryList(QStringList{kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &file : files) {
        const std::optional<ClaimName> name = ClaimName::parse(file);
        if (!name)
            continue;
        ClaimSeen seen;
        seen.file = file;
        seen.name = *name;
        // The name tells when it was made; the modification time, when it was
        // last refreshed. A rename keeps the time config.json had.
        const QDateTime refreshed = QFileInfo(folder.filePath(file)).lastModified().toUTC();
        seen.silent_s = std::max<qint64>(0, std::min(name->at.secsTo(now), refreshed.secsTo(now)));
        if (name->machine.compare(this_machine(), Qt::CaseInsensitive) == 0 && !local_process_exists(name->pid))
            seen.state = ClaimSeen::State::ProcessEnded;
        else if (seen.silent_s > kClaimSilentSeconds)
            seen.state = ClaimSeen::State::Silent;
        found.append(seen);
    }
    return found;
}

ClaimKeeper::ClaimKeeper(QString path, int refreshMs) : _path(std::move(path))
{
    _thread = std::thread([this, refreshMs] {
        std::unique_lock<std::mutex> hold(_mutex);
        while (!_wake.wait_for(hold, std::chrono::milliseconds(refreshMs), [this] { return _ending; })) {
            // A refresh that fails is tried again at the next; the folder runs on.
            QFile claim(_path);
            if (claim.open(QIODevice::Append | QIODevice::ExistingOnly))
                claim.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        }
    });
}

ClaimKeeper::~ClaimKeeper()
{
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _ending = true;
    }
    _wake.notify_all();
    _thread.join();
}
