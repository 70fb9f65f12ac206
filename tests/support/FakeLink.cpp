#include "FakeLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString slashed(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

// The next answer set up for a call; the last one stays for the calls after it.
template <class Answer>
std::optional<Answer> next(std::list<Answer> &answers)
{
    if (answers.empty())
        return std::nullopt;
    Answer answer = answers.front();
    if (answers.size() > 1)
        answers.pop_front();
    return answer;
}

template <class Answer>
std::optional<Answer> next(std::map<QString, std::list<Answer>> &answers, const QString &remote)
{
    const auto found = answers.find(remote);
    return found == answers.end() ? std::nullopt : next(found->second);
}

template <class Answer>
void failIfSo(const std::optional<Answer> &answer)
{
    if (answer && answer->failure)
        std::rethrow_exception(answer->failure);
}

} // namespace

void FakeLink::connect()
{
    _calls << QStringLiteral("connect");
    failIfSo(next(_connects));
}

void FakeLink::put(const QString &localPath, const QString &remote, const QString &within)
{
    _calls << QStringLiteral("put %1 to %2 within %3").arg(slashed(localPath), remote, within);
    failIfSo(next(_puts, remote));
}

void FakeLink::get(const QString &remote, const QString &localPath, const QString &within)
{
    _calls << QStringLiteral("get %1 to %2 within %3").arg(remote, slashed(localPath), slashed(within));
    const std::optional<FakeDownload> answer = next(_gets, remote);
    if (!answer)
        throw SshError(QStringLiteral("Cannot open %1 on %2: No such file").arg(remote, _host));
    if (answer->bytes) {
        QDir().mkpath(QFileInfo(localPath).absolutePath());
        QFile copy(localPath);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(*answer->bytes) != answer->bytes->size())
            throw SshError(QStringLiteral("Cannot write %1: %2").arg(localPath, copy.errorString()));
    }
    failIfSo(answer);
}

void FakeLink::setScriptBounds(int timeoutSeconds, int silenceSeconds)
{
    _calls << QStringLiteral("bounds %1 %2").arg(timeoutSeconds).arg(silenceSeconds);
}

CommandResult FakeLink::execute_uploaded(const QString &remote, const QString &arguments,
                                         const std::function<void(const QByteArray &chunk)> &take)
{
    _calls << QStringLiteral("run %1 [%2]").arg(remote, arguments);
    const FakeRun run = next(_runs, remote).value_or(FakeRun());
    _lastRemovalError = run.removal_error;
    CommandResult result;
    // Without a taker the output is gathered, as the connection does.
    QByteArray gathered;
    for (const QByteArray &chunk : run.chunks) {
        if (take)
            take(chunk);
        else
            gathered += chunk;
    }
    failIfSo(std::optional<FakeRun>(run));
    result.out = QString::fromUtf8(gathered).trimmed();
    result.exit_status = run.exit_status;
    result.resumes = run.resumes;
    return result;
}
