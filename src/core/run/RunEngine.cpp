#include "run/RunEngine.h"

#include "platform/LocalFiles.h"
#include "remote/RemotePath.h"
#include "report/Verdict.h"
#include "run/LocalCopies.h"
#include "run/DeviceLink.h"
#include "run/OutputWatch.h"
#include "run/RunJournal.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"

#include <QDateTime>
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

RunEngine::RunEngine(DeviceLink &link, RunObserver &observer, LongWork longWork)
    : _link(link), _observer(observer), _longWork(std::move(longWork))
{
}

void RunEngine::atLength(const std::function<void()> &work)
{
    if (_longWork)
        _longWork(work);
    else
        work();
}

QList<ScriptReport> RunEngine::run_scripts(const QList<ScriptRecord> &records, const ScriptPlan &plan)
{
    QList<ScriptReport> reports;
    const QString host = _link.host();
    // A run taken up again goes on after the scripts it judged.
    RunJournal earlier;
    if (plan.journal) {
        earlier = plan.journal->journal();
        reports = earlier.judged.mid(0, records.size());
        RunJournalKeeper *journal = plan.journal;
        _link.setPlaceObserver([journal](const RunPlace &place) { journal->placed(place); });
        _link.setUploadObserver([journal](const QString &temporary) { journal->uploading(temporary); });
    }
    const auto unobserved = qScopeGuard([&] {
        if (plan.journal) {
            _link.setPlaceObserver({});
            _link.setUploadObserver({});
        }
    });
    const auto leaveOut = [&](int from, const QString &file) {
        for (int j = from; j < records.size(); ++j) {
            ScriptReport left;
            left.file = records.at(j).file;
            left.reason = QStringLiteral("left out: %1 did not run to its end").arg(file);
            reports.append(left);
        }
    };
    if (earlier.collected.known()) {
        // The earlier run ended after the last script's verdict was written
        // down and before the device heard so: its run folder goes.
        try {
            atLength([&] { _link.remove_left_run(earlier.collected); });
        } catch (const std::exception &) {
            // Left as it is; the runs that follow do not need it.
        }
        plan.journal->collected();
    }
    if (earlier.list_ended && !reports.isEmpty()) {
        leaveOut(reports.size(), reports.constLast().file);
        return reports;
    }
    for (int i = reports.size(); i < records.size(); ++i) {
        const ScriptRecord &record = records.at(i);
        ScriptStep step;
        step.position = i + 1;
        step.count = records.size();
        step.file = record.file;
        step.local_path = native(QDir(plan.local_folder).filePath(record.file));
        step.target = join_remote_path(plan.upload_dir, record.file);
        step.result_path = native(result_file_path(plan.result_folder, host, record.result_file).value_or(QString()));
        const RunPlace *again = nullptr;
        if (plan.journal) {
            if (earlier.current == step.position) {
                // Its record may be in its result file already: it is written again.
                restore_result_file(step.result_path, earlier.result_size_before);
                // An upload cut short leaves its temporary file.
                _link.forget_upload(earlier.upload_temporary);
                if (!earlier.place.known() && !earlier.place.token.isEmpty() && earlier.place.remote == step.target) {
                    // Started, perhaps, before its follower said where.
                    try {
                        atLength([&] {
                            if (const std::optional<RunPlace> found = _link.find_left_run(step.target, earlier.place.token))
                                earlier.place = *found;
                        });
                    } catch (const std::exception &) {
                        // Not found: it runs from its upload, as a script not started.
                    }
                }
                if (earlier.place.known() && earlier.place.remote == step.target)
                    again = &earlier.place;
            }
            if (!again) {
                // A script refused ends the program: the journal does not say it started.
                if (plan.check)
                    plan.check(step.local_path);
                plan.journal->starting(step.position, record.file, step.result_path);
            }
        }
        ScriptReport report;
        report.file = record.file;
        const bool goOn = runOne(record, step, plan, report, again);
        if (plan.journal && earlier.current == step.position && earlier.current_started.isValid()
            && report.started.isValid()) {
            // Its run started with the earlier one, not at its taking up.
            report.started = earlier.current_started;
            if (report.ended.isValid())
                report.seconds = double(report.started.msecsTo(report.ended)) / 1000.0;
        }
        reports.append(report);
        if (plan.journal) {
            plan.journal->judged(report, !goOn);
            // Only now, with its verdict written down, may the device let
            // go of what it kept of the run.
            _link.outputCollected();
            plan.journal->collected();
        }
        _observer.happened(RunEvents::Judged{step, report});
        if (!goOn) {
            leaveOut(i + 1, record.file);
            break;
        }
    }
    return reports;
}

bool RunEngine::runOne(const ScriptRecord &record, const ScriptStep &step, const ScriptPlan &plan, ScriptReport &report,
                       const RunPlace *again)
{
    const QString arguments = plan.leading_arguments + record.args;
    if (!again) {
        // Checked already when the run is written down.
        if (plan.check && !plan.journal)
            plan.check(step.local_path);

        _observer.happened(RunEvents::Uploading{step});
        try {
            atLength([&] { _link.put(step.local_path, step.target, plan.upload_dir); });
        } catch (const std::exception &error) {
            report.verdict = Verdict::Error;
            report.reason = error_text(error);
            _observer.happened(RunEvents::UploadFailed{step, report.reason});
            return false;
        }
        _observer.happened(RunEvents::Uploaded{step});
    }

    auto output = std::make_unique<StreamedOutput>(plan.shown_chars);
    // Its file may hold gigabytes: it goes as any long work does.
    const auto release = qScopeGuard([&] { atLength([&] { output.reset(); }); });
    OutputWatch watch(record.fail_pattern, record.pass_pattern);
    QString removalError;
    const RunEnd end = runUploaded(record, step, arguments, *output, watch, report, removalError, again);
    watch.finish();
    const OutputFindings found = watch.findings();
    report.output_bytes = watch.bytes();
    report.last_lines = watch.lastLines();
    report.fail_line = found.fail_line;
    report.verdict = verdict_of(end, report.exit_status, found);
    if (end != RunEnd::Ended)
        return false;
    report.reason = fail_reason(report.exit_status, found);

    atLength([&] { output->finish(); });
    _observer.happened(RunEvents::RunEnded{step});
    _observer.happened(RunEvents::Ran{step, output.get(), removalError, report.seconds});

    QString writeError;
    bool recorded = false;
    // Gigabytes of output take seconds to copy.
    atLength([&] { recorded = append_output_record(_link.host(), step, *output, plan, record, &writeError); });
    if (recorded)
        report.result_file = step.result_path;
    else
        _observer.happened(RunEvents::RecordFailed{step, writeError});
    return true;
}

RunEnd RunEngine::runUploaded(const ScriptRecord &record, const ScriptStep &step, const QString &arguments,
                              StreamedOutput &output, OutputWatch &watch, ScriptReport &report,
                              QString &removalError, const RunPlace *again)
{
    QElapsedTimer clock;
    clock.start();
    report.started = QDateTime::currentDateTimeUtc();
    const auto ended = [&] {
        report.ended = QDateTime::currentDateTimeUtc();
        report.seconds = seconds_of(clock);
    };
    _observer.happened(RunEvents::Running{step});
    try {
        atLength([&] {
            // This script's own bounds, and no other's.
            _link.setScriptBounds(record.timeout_s, record.silence_timeout_s);
            const auto unbound = qScopeGuard([&] { _link.setScriptBounds(0, 0); });
            // The path uploaded is the path run and removed, folders and all.
            const auto take = [&output, &watch](const QByteArray &chunk) {
                output.take(chunk.constData(), chunk.size());
                watch.take(chunk.constData(), chunk.size());
            };
            const CommandResult result =
                again ? _link.follow_again(*again, take) : _link.execute_uploaded(step.target, arguments, take);
            report.exit_status = result.exit_status;
            report.resumes = result.resumes;
            removalError = _link.last_removal_error();
        });
    } catch (const OutputCut &cut) {
        ended();
        report.reason = cut.message();
        removalError = _link.last_removal_error();
        atLength([&] { output.finish(); });
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::RunCut{step, &output, removalError, report.reason, report.seconds});
        return RunEnd::Failed;
    } catch (const ScriptStopped &stopped) {
        ended();
        report.reason = stopped.message();
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::Stopped{step});
        return RunEnd::Stopped;
    } catch (const ScriptLost &lost) {
        ended();
        report.reason = lost.message();
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::Lost{step, lost.message(), lost.spool, report.seconds});
        return RunEnd::Failed;
    } catch (const ScriptTimedOut &timedOut) {
        ended();
        report.reason = timedOut.message();
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::RunFailed{step, report.reason, report.seconds});
        return RunEnd::TimedOut;
    } catch (const std::exception &error) {
        ended();
        report.reason = error_text(error);
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::RunFailed{step, report.reason, report.seconds});
        return RunEnd::Failed;
    }
    ended();
    return RunEnd::Ended;
}

CommandResult RunEngine::run_file(SSHConnection &connection, const QString &localPath, const QString &uploadDir,
                                  const QString &arguments)
{
    connection.put_script(localPath, join_remote_path(uploadDir, QFileInfo(localPath).fileName()), uploadDir);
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
        _observer.happened(RunEvents::Downloading{step});

        QString reason;
        if (!local) {
            reason = QStringLiteral("\"%1\" names no file to keep the copy in").arg(name);
        } else {
            // The result folder is the one written into: neither it nor a
            // folder below it may be a link that would lead the copy elsewhere.
            try {
                atLength([&] { _link.get(step.remote, *local, plan.result_folder); });
            } catch (const std::exception &error) {
                remove_within(*local, plan.result_folder);
                reason = error_text(error);
            }
        }
        if (reason.isEmpty()) {
            _observer.happened(RunEvents::Downloaded{step});
            continue;
        }
        ++failed;
        _observer.happened(RunEvents::DownloadFailed{step, reason});
        if (plan.stop_at_first_failure)
            break;
    }
    return failed;
}
