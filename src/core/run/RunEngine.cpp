#include "run/RunEngine.h"

#include "deployment/Digest.h"
#include "platform/LocalFiles.h"
#include "remote/RemotePath.h"
#include "report/Verdict.h"
#include "run/LocalCopies.h"
#include "run/DeviceLink.h"
#include "run/OutputWatch.h"
#include "run/RunJournal.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"

#include <QCryptographicHash>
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
                          const ScriptPlan &plan, const ScriptRecord &record, QString *error, FileSpan *span)
{
    if (step.result_path.isEmpty()) {
        *error = QStringLiteral("\"%1_%2\" names no file in %3")
                     .arg(host, record.result_file, native(plan.result_folder));
        return false;
    }
    return output.appendRecord(step.result_path, plan.result_folder, QString(), error, span);
}

// "03-cpu_burn.sh.txt": the script's place in the list keeps two runs of one
// script apart, and a file in a subfolder stays a file of the run's folder.
QString output_name(const ScriptStep &step)
{
    QString name = step.file;
    for (const QChar separator : local_name_separators())
        name.replace(separator, QLatin1Char('_'));
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return QStringLiteral("%1-%2.txt").arg(step.position, 2, 10, QLatin1Char('0')).arg(name);
}

// The run's folder, made when missing; false with *error when it cannot be.
bool make_evidence_folder(const QString &folder, QString *error)
{
    if (QDir().mkpath(folder))
        return true;
    *error = QStringLiteral("Cannot create the folder %1").arg(native(folder));
    return false;
}

// The run's own copy of a download, beside the run's outputs: result/ keeps
// only the latest. Empty, or why it could not be made.
QString keep_run_copy(const QString &latest, const DownloadPlan &plan, const QString &name, FileSpan &span)
{
    const QString folder = QDir(plan.evidence_folder).filePath(QStringLiteral("downloads"));
    const std::optional<QString> copy = download_copy_path(folder, plan.local_prefix + name);
    QString why;
    if (!copy || !make_evidence_folder(QFileInfo(*copy).absolutePath(), &why))
        return why.isEmpty() ? QStringLiteral("\"%1\" names no file to keep the copy in").arg(name) : why;
    QFile from;
    if (open_regular_file(from, latest, Links::Refused) != OpenProblem::None)
        return QStringLiteral("Cannot read %1").arg(native(latest));
    QFile to;
    why = open_for_writing(to, *copy, plan.evidence_folder, false);
    if (!why.isEmpty())
        return why;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    while (!from.atEnd()) {
        const QByteArray block = from.read(1 << 20);
        if (block.isEmpty() || to.write(block) != block.size()) {
            why = QStringLiteral("%1: %2").arg(native(*copy), block.isEmpty() ? from.errorString() : to.errorString());
            to.close();
            remove_within(*copy, plan.evidence_folder);
            return why;
        }
        hash.addData(block);
        size += block.size();
    }
    if (!to.flush()) {
        why = QStringLiteral("%1: %2").arg(native(*copy), to.errorString());
        to.close();
        remove_within(*copy, plan.evidence_folder);
        return why;
    }
    span = FileSpan{QFileInfo(*copy).absoluteFilePath(), 0, size, QString::fromLatin1(hash.result().toHex())};
    return QString();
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
    // What ran, for a reader who has the script at hand.
    atLength([&] { report.sha256 = sha256sum(step.local_path).value_or(QString()); });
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

    if (again)
        atLength([&] { StreamedOutput::removeLeftStaging(step.result_path, plan.result_folder); });
    auto output = std::make_unique<StreamedOutput>(plan.shown_chars, step.result_path, plan.result_folder);
    // Its file may hold gigabytes: it goes as any long work does.
    const auto release = qScopeGuard([&] { atLength([&] { output.reset(); }); });
    QStringList limited;
    for (const Limit &limit : record.limits)
        limited << limit.name;
    OutputWatch watch(record.fail_pattern, record.pass_pattern, limited);
    QString removalError;
    const RunEnd end = runUploaded(record, step, arguments, *output, watch, report, removalError, again);
    watch.finish();
    const OutputFindings found = watch.findings();
    report.output_bytes = watch.bytes();
    report.last_lines = watch.lastLines();
    report.fail_line = found.fail_line;
    // What a script that did not run to its end printed is no measurement to judge.
    if (end == RunEnd::Ended) {
        report.measurements = judged_measurements(found.measurements, record.limits);
        report.measurements_dropped = found.measurements_dropped;
    }
    report.verdict = verdict_of(end, report.exit_status, found, report.measurements);
    atLength([&] { output->finish(); });
    // Whatever the verdict, what the script said is kept with the run.
    if (!plan.evidence_folder.isEmpty()) {
        QString keepError;
        bool kept = false;
        atLength([&] {
            kept = make_evidence_folder(plan.evidence_folder, &keepError)
                   && output->keepCopy(QDir(plan.evidence_folder).filePath(output_name(step)), plan.evidence_folder,
                                       &report.output, &keepError);
        });
        if (!kept)
            _observer.happened(RunEvents::RecordFailed{step, keepError});
    }
    if (end != RunEnd::Ended)
        return false;
    report.reason = fail_reason(report.exit_status, found, report.measurements);

    _observer.happened(RunEvents::RunEnded{step});

    QString writeError;
    bool recorded = false;
    // Gigabytes of output take seconds to copy.
    atLength([&] {
        recorded = append_output_record(_link.host(), step, *output, plan, record, &writeError, &report.record);
    });
    if (recorded) {
        report.result_file = step.result_path;
    } else {
        // A verdict that no record stands for would tell a reader of the
        // report the script passed while its result is nowhere.
        report.verdict = Verdict::Error;
        report.reason = QStringLiteral("the result could not be written: %1").arg(writeError);
    }
    // The run's line comes once the record is written: a script whose result
    // is nowhere is not called a success first.
    _observer.happened(
        RunEvents::Ran{step, output.get(), removalError, report.seconds, report.verdict, report.exit_status});
    if (!recorded)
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
    _observer.happened(RunEvents::Running{step, &output});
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
        atLength([&] { output.finish(); });
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::Stopped{step, &output});
        return RunEnd::Stopped;
    } catch (const ScriptLost &lost) {
        ended();
        // The report is all a reader away from the screen has: it says
        // where the script's output goes on, as the screens do.
        report.reason = lost.message()
            + QStringLiteral("; the script may still be running there, its output goes on into %1").arg(lost.spool);
        atLength([&] { output.finish(); });
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::Lost{step, lost.message(), lost.spool, report.seconds, &output});
        return RunEnd::Failed;
    } catch (const ScriptTimedOut &timedOut) {
        ended();
        report.reason = timedOut.message();
        atLength([&] { output.finish(); });
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::RunFailed{step, report.reason, report.seconds, &output});
        return RunEnd::TimedOut;
    } catch (const std::exception &error) {
        ended();
        report.reason = error_text(error);
        atLength([&] { output.finish(); });
        _observer.happened(RunEvents::RunEnded{step});
        _observer.happened(RunEvents::RunFailed{step, report.reason, report.seconds, &output});
        return RunEnd::Failed;
    }
    ended();
    return RunEnd::Ended;
}

CommandResult RunEngine::run_file(SSHConnection &connection, const QString &localPath, const QString &uploadDir,
                                  const QString &arguments, const std::function<void(const QByteArray &)> &take)
{
    const QString remote = join_remote_path(uploadDir, QFileInfo(localPath).fileName());
    connection.put_script(localPath, remote, uploadDir);
    return connection.execute_uploaded(remote, arguments, take);
}

int RunEngine::fetch(const DownloadPlan &plan, QList<DownloadReport> *downloads)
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
        DownloadReport told;
        told.name = name;
        if (reason.isEmpty()) {
            told.copy = QFileInfo(*local).absoluteFilePath();
            if (!plan.evidence_folder.isEmpty())
                atLength([&] { reason = keep_run_copy(*local, plan, name, told.run_copy); });
        }
        if (reason.isEmpty()) {
            if (downloads)
                downloads->append(told);
            _observer.happened(RunEvents::Downloaded{step});
            continue;
        }
        told.reason = reason;
        if (downloads)
            downloads->append(told);
        ++failed;
        _observer.happened(RunEvents::DownloadFailed{step, reason});
        if (plan.stop_at_first_failure)
            break;
    }
    return failed;
}
