#include "run/DeviceRun.h"

#include "platform/LocalProgram.h"
#include "run/DeviceIdentity.h"
#include "run/DeviceLink.h"
#include "run/RunJournal.h"
#include "ssh/SshError.h"

#include <QDateTime>
#include <QDir>

DeviceRunPlan DeviceRunPlan::forJob(const Job &job, const QString &folder)
{
    DeviceRunPlan plan;
    plan.scripts.local_folder = folder;
    plan.scripts.upload_dir = job.upload_dir;
    plan.scripts.result_folder = QDir(folder).filePath(QStringLiteral("tmp"));
    plan.downloads.download_dir = job.download_dir;
    plan.downloads.names = job.downloads();
    plan.downloads.result_folder = QDir(folder).filePath(QStringLiteral("result"));
    return plan;
}

DeviceRun::DeviceRun(DeviceLink &link, DeviceRunPlan plan, RunObserver &observer, RunEngine::LongWork longWork)
    : _link(link), _plan(std::move(plan)), _observer(observer), _engine(link, observer, longWork),
      _longWork(std::move(longWork))
{
    _outcome.host = link.host();
}

bool DeviceRun::logIn(const QList<ScriptRecord> &scripts)
{
    _outcome.started = QDateTime::currentDateTimeUtc();
    _clock.start();
    try {
        if (_longWork)
            _longWork([this] { _link.connect(); });
        else
            _link.connect();
    } catch (const std::exception &error) {
        _outcome.error = error_text(error);
        measured();
        for (const ScriptRecord &record : scripts) {
            ScriptReport script;
            script.file = record.file;
            script.reason = QStringLiteral("the device was not reached");
            _outcome.scripts << script;
        }
        _observer.happened(RunEvents::LoginFailed{_outcome.error});
        return false;
    }
    _outcome.reached = true;
    _outcome.host_key = _link.host_key_fingerprint();
    // Which device it really was, for the report: asked once, and never a
    // reason to stop.
    if (_longWork)
        _longWork([this] { _outcome.identity = read_device_identity(_link); });
    else
        _outcome.identity = read_device_identity(_link);
    _observer.happened(RunEvents::LoggedIn{});
    return true;
}

void DeviceRun::runScripts(const QList<ScriptRecord> &scripts)
{
    // The device's time is its scripts' and downloads' from here on.
    _outcome.started = QDateTime::currentDateTimeUtc();
    _clock.start();
    // A run taken up again started with the earlier one.
    if (_plan.scripts.journal) {
        const QDateTime earlier = _plan.scripts.journal->journal().started;
        if (earlier.isValid())
            _outcome.started = earlier;
    }
    _outcome.scripts += _engine.run_scripts(scripts, _plan.scripts);
    measured();
}

void DeviceRun::fetch()
{
    RunJournalKeeper *journal = _plan.scripts.journal;
    if (!_plan.downloads.names.isEmpty()) {
        if (journal)
            journal->downloading();
        _outcome.downloads_failed += _engine.fetch(_plan.downloads, &_outcome.downloads);
        measured();
    }
    if (journal)
        journal->done(_outcome.seconds, _outcome.downloads_failed);
}

void DeviceRun::measured()
{
    _outcome.seconds = double(_clock.elapsed()) / 1000.0;
}

int launch_local_programs(const QString &folder, const QStringList &programs, RunObserver &observer)
{
    int failed = 0;
    for (const QString &program : programs) {
        const bool started = launch_local_program(QDir::toNativeSeparators(QDir(folder).filePath(program)),
                                                  QDir::toNativeSeparators(folder));
        if (!started)
            ++failed;
        observer.happened(RunEvents::LocalProgram{program, started});
    }
    return failed;
}
