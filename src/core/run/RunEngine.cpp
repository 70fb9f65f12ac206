#include "run/RunEngine.h"

#include "platform/LocalFiles.h"
#include "remote/RemotePath.h"
#include "run/LocalCopies.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

double seconds_of(const QElapsedTimer &clock)
{
    return double(clock.elapsed()) / 1000.0;
}

// A script's one record, its error text empty: a script's error stream is
// part of its output.
bool append_output_record(const QString &host, const ScriptStep &step, StreamedOutput &output,
                          const ScriptPlan &plan, const ScriptRecord &record, QString *error)
{
    if (step.result_path.isEmpty()) {
        *error = QStringLiteral("\"%1_%2\" names no file in %3")
                     .arg(host, record.result_file, native(plan.result_folder));
        return false;
    }
    return output.appendRecord(step.result_path, plan.result_folder, QString(), error);
}

} // namespace

RunEngine::RunEngine(SSHConnection &connection, RunObserver &observer, LongWork longWork)
    : _connection(connection), _observer(observer), _longWork(std::move(longWork))
{
}

void RunEngine::atLength(const std::function<void()> &work)
{
    if (_longWork)
        _longWork(work);
    else
        work();
}

ScriptsOutcome RunEngine::run_scripts(const QList<ScriptRecord> &records, const ScriptPlan &plan)
{
    ScriptsOutcome outcome;
    const QString host = _connection.host();
    for (int i = 0; i < records.size(); ++i) {
        const ScriptRecord &record = records.at(i);
        ScriptStep step;
        step.position = i + 1;
        step.count = records.size();
        step.file = record.file;
        step.local_path = native(QDir(plan.local_folder).filePath(record.file));
        step.target = join_remote_path(plan.upload_dir, record.file);
        step.result_path = native(result_file_path(plan.result_folder, host, record.result_file).value_or(QString()));
        if (!runOne(record, step, plan, outcome)) {
            ++outcome.failed;
            outcome.not_run = records.size() - i - 1;
            break;
        }
        ++outcome.ok;
    }
    return outcome;
}

bool RunEngine::runOne(const ScriptRecord &record, const ScriptStep &step, const ScriptPlan &plan,
                       ScriptsOutcome &outcome)
{
    const QString arguments = plan.arguments ? plan.arguments(record) : record.args;
    if (plan.check)
        plan.check(step.local_path);

    _observer.uploading(step);
    try {
        atLength([&] { _connection.put(step.local_path, step.target); });
    } catch (const std::exception &error) {
        _observer.uploadFailed(step, error_text(error));
        return false;
    }
    _observer.uploaded(step);

    QElapsedTimer clock;
    clock.start();
    auto output = std::make_unique<StreamedOutput>(plan.shown_chars);
    // Its file may hold gigabytes: it goes as any long work does.
    const auto release = qScopeGuard([&] { atLength([&] { output.reset(); }); });
    QString removalError;
    _observer.running(step);
    try {
        atLength([&] {
            // The path uploaded is the path run and removed, folders and all.
            _connection.execute_uploaded(step.target, arguments,
                                         [&output](const QByteArray &chunk) { output->take(chunk.constData(), chunk.size()); });
            removalError = _connection.last_removal_error();
        });
    } catch (const OutputCut &cut) {
        removalError = _connection.last_removal_error();
        atLength([&] { output->finish(); });
        _observer.runEnded(step);
        _observer.runCut(step, *output, removalError, cut.message(), seconds_of(clock));
        return false;
    } catch (const ScriptStopped &) {
        _observer.runEnded(step);
        _observer.stopped(step);
        return false;
    } catch (const ScriptLost &lost) {
        _observer.runEnded(step);
        _observer.lost(step, lost.message(), lost.spool, seconds_of(clock));
        return false;
    } catch (const std::exception &error) {
        _observer.runEnded(step);
        _observer.runFailed(step, error_text(error), seconds_of(clock));
        return false;
    }
    atLength([&] { output->finish(); });
    _observer.runEnded(step);
    _observer.ran(step, *output, removalError, seconds_of(clock));

    QString writeError;
    bool recorded = false;
    // Gigabytes of output take seconds to copy.
    atLength([&] { recorded = append_output_record(_connection.host(), step, *output, plan, record, &writeError); });
    if (!recorded) {
        ++outcome.records_failed;
        _observer.recordFailed(step, writeError);
    }
    return true;
}

CommandResult RunEngine::run_file(SSHConnection &connection, const QString &localPath, const QString &uploadDir,
                                  const QString &arguments)
{
    connection.put(localPath, join_remote_path(uploadDir, QFileInfo(localPath).fileName()));
    return connection.execute_shellfile(localPath, arguments, uploadDir);
}

int RunEngine::fetch(const DownloadPlan &plan)
{
    int failed = 0;
    for (const QString &name : plan.names) {
        DownloadStep step;
        step.name = name;
        step.remote = join_remote_path(plan.download_dir, name);
        const std::optional<QString> local = download_copy_path(plan.result_folder, plan.local_prefix + name);
        step.local = local.value_or(QString());
        _observer.downloading(step);

        QString reason;
        if (!local) {
            reason = QStringLiteral("\"%1\" names no file to keep the copy in").arg(name);
        } else {
            // The result folder is the one written into: neither it nor a
            // folder below it may be a link that would lead the copy elsewhere.
            try {
                atLength([&] { _connection.get(step.remote, *local, plan.result_folder); });
            } catch (const std::exception &error) {
                remove_within(*local, plan.result_folder);
                reason = error_text(error);
            }
        }
        if (reason.isEmpty()) {
            _observer.downloaded(step);
            continue;
        }
        ++failed;
        _observer.downloadFailed(step, reason);
        if (plan.stop_at_first_failure)
            break;
    }
    return failed;
}
