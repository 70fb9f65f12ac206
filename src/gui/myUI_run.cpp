// The window's form checks and the diagnostic run: login, local start programs,
// each script checked, uploaded, run, removed, shown and recorded, the result
// files fetched, local finish programs.

#include "myUI.h"

#include "BackgroundCall.h"
#include "FormChecks.h"
#include "RunPaneLines.h"
#include "RunProgress.h"
#include "RunUnderWay.h"
#include "TakeUpOffer.h"
#include "remote/RunInfo.h"
#include "report/Verdict.h"
#include "run/LoginPassword.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QWindow>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>

#include <exception>

namespace {

// Beyond this many characters a script's output is shown in the pane cut in the
// middle: the rich-text layout of tens of MiB takes minutes and stops responding.
// Laying out the pane's block holds the window up for about 0.5 ms per KiB of
// text; at 128 Ki characters (some 650 lines kept from each end) that stays
// under 100 ms, where 1 Mi characters froze it for most of a second.
const int kPaneOutputLimit = 1 << 17;

std::function<void(ConnectionSettings &)> &connectionSetup()
{
    static std::function<void(ConnectionSettings &)> setup;
    return setup;
}

// Device work runs on a worker while the window goes on handling its events.
void on_worker(const std::function<void()> &work)
{
    wait_in_background(work);
}

} // namespace

void UI::set_connection_setup(std::function<void(ConnectionSettings &)> setup)
{
    connectionSetup() = std::move(setup);
}

void UI::apply_connection_setup(ConnectionSettings &settings)
{
    if (connectionSetup())
        connectionSetup()(settings);
}

// ---- form checks ----------------------------------------------------------------

bool UI::check_form()
{
    RunForm form;
    form.ip = ip_qle->text();
    form.port = port_qle->text();
    form.sn = sn_qle->text();
    form.user = name_qle->text();
    form.password = passwd_qle->text();
    form.model = cbb_model->currentText();
    form.mark = mark_qle->text();
    form.customer = customer_qle->text();
    form.region = region_qle->text();
    form.email = email_qle->text();
    form.testers = test_qle->text();

    const FormCheck check = checkRunForm(form);
    if (const auto *refusal = std::get_if<FormRefusal>(&check)) {
        show_error(bilingual(refusal->english, refusal->chinese));
        return false;
    }
    const CheckedForm &checked = std::get<CheckedForm>(check);
    _ip = checked.ip;
    _port = checked.port;
    _port_number = checked.portNumber;
    _sn = checked.sn;
    _user = checked.user;
    _password = checked.password;
    _model = checked.model;
    _mark = checked.mark;
    // The report shows the remarks as typed, not the word the scripts take for none.
    _remarks_typed = form.mark.trimmed();
    _customer = checked.customer;
    _region = checked.region;
    _email = checked.email;
    test_user = checked.testers;
    all_info = checked.runInformation;
    buf = ::login_password(_settings, _password, pdtype == 1);
    return true;
}

void UI::submit()
{
    if (_running) {
        // "return" brings OK back during a run; a second run inside it would share
        // every field of the first.
        statusbar->showMessage(bilingual(QStringLiteral("A run is under way; wait until it has finished"),
                                         QStringLiteral("正在运行,请等待本次运行结束")), 5000);
        return;
    }
    if (_command_running) {
        // The run would replace the connection the command is using.
        statusbar->showMessage(bilingual(QStringLiteral("A command is under way; wait until it has finished"),
                                         QStringLiteral("命令正在执行,请等待其结束")), 5000);
        return;
    }
    if (!check_form())
        return;
    hide_all_main();
    run();
}

// ---- the run --------------------------------------------------------------------

void UI::EndRun::operator()(RunUnderWay *run) const
{
    delete run;
}

void UI::run()
{
    // A run is under way for exactly this call, however it ends. Meanwhile the
    // product box is locked: choosing another product would load its folder and
    // settings under the feet of the run that is using them.
    _running = true;
    cbb_product->setEnabled(false);
    const auto underWay = qScopeGuard([this] {
        _run.reset();
        // A run ended by a refusal that unwinds (a test's exit handler) is
        // over; one whose program ends goes on on the device, for the offer.
        if (_journal && std::uncaught_exceptions() > 0)
            _journal->remove();
        _journal.reset();
        cbb_product->setEnabled(true);
        _running = false;
    });
    _run_started = QDateTime::currentDateTimeUtc();
    QElapsedTimer runClock;
    runClock.start();
    // The last run's report is not this one's.
    command_bar->reportButton->setEnabled(false);
    command_bar->folderButton->setEnabled(true);
    _progress = std::make_unique<RunProgress>(statusbar, [this] { return _language == QLatin1String("EN"); });
    _progress->start();

    show_all_secondary();
    _notice = std::make_unique<QMessageBox>();
    _notice->setWindowTitle(QStringLiteral("info"));
    _notice->setText(bilingual(QStringLiteral("Do not close and operate while the program is running!\nPlease wait patiently\n"),
                               QStringLiteral("程序运行中,请勿关闭和操作!\n请耐心等待\n")));
    _notice->setWindowModality(Qt::NonModal);
    _notice->addButton(QMessageBox::Ok)->hide();
    show_notice(*_notice);

    appendText(QString(66, QLatin1Char('#')) + QLatin1Char('\n'));
    appendPlainLine(QStringLiteral("Base info %1\n").arg(all_info));

    ConnectionSettings connectionSettings = ConnectionSettings::forDevice(_ip, _port_number, _user, buf, _settings);
    if (connectionSetup())
        connectionSetup()(connectionSettings);
    _client = std::make_unique<SSHConnection>(connectionSettings);
    follow_connection(*_client);
    RunProgress *progress = _progress.get();
    _client->setTransferObserver([progress](const TransferProgress &got) { progress->transferred(got); });
    _progress->step(QStringLiteral("Connecting to %1:%2").arg(_ip).arg(_port_number),
                    QStringLiteral("正在连接 %1:%2").arg(_ip).arg(_port_number));

    const Job job = _config ? _config->job() : Job();
    DeviceRunPlan plan = DeviceRunPlan::forJob(job, _work_path);
    plan.scripts.leading_arguments = script_arguments(base64_decry(_zippasswd), all_info, QString());
    plan.scripts.check = [this](const QString &localPath) { check_integrity(localPath); };
    plan.scripts.shown_chars = kPaneOutputLimit;
    prepare_run_folder(plan);
    _journal = journal_for_run(job.scripts);
    plan.scripts.journal = _journal.get();
    _run.reset(new RunUnderWay(*this, *_client, std::move(plan), &on_worker));
    _logging_in = true;
    _login_abandoned = false;
    command_bar->stopButton->setEnabled(true);
    const bool loggedIn = _run->device.logIn(job.scripts);
    _logging_in = false;
    command_bar->stopButton->setEnabled(false);
    if (!loggedIn) {
        // A run taken up stays to be taken up: nothing of it ran here.
        if (_journal && _journal->journal().started.isValid())
            _left_run = std::make_unique<LeftRun>(LeftRun{_journal->path(), _journal->journal()});
        else if (_journal)
            _journal->remove();
        return_windows();
        _progress.reset();
        statusbar->clearMessage();
        // An unreachable device is evidence too.
        const DeviceReport device = _run->device.outcome();
        const QString unwritten = write_report(device, double(runClock.elapsed()) / 1000.0);
        if (!unwritten.isEmpty())
            statusbar->showMessage(bilingual(QStringLiteral("The report could not be written: %1"),
                                             QStringLiteral("报告无法写入: %1"))
                                       .arg(unwritten));
        if (_login_abandoned)
            // The user's own doing needs no box.
            statusbar->showMessage(bilingual(QStringLiteral("The login to %1 was abandoned"),
                                             QStringLiteral("已放弃登录 %1"))
                                       .arg(_ip));
        else
            ask(QMessageBox::Information, bilingual(QStringLiteral("Connection failed"), QStringLiteral("连接失败")),
                device.error, QMessageBox::Ok);
        _notice->close();
        return;
    }

    if (_config) {
        execute_local_shell(_config->start());
        auto_execute(_config->execute());
        get_result();
        execute_local_shell(_config->finish());
    }
    const DeviceReport device = _run->device.outcome();
    const QString unwritten = write_report(device, double(runClock.elapsed()) / 1000.0);
    // The run is over and its report written: nothing is left to take up.
    _journal->remove();
    if (!unwritten.isEmpty())
        appendPlainLine(bilingual(QStringLiteral("The report could not be written: %1\n"), QStringLiteral("报告无法写入: %1\n"))
                            .arg(unwritten));
    QString english = verdict_summary(device.scripts, Language::English);
    QString chinese = verdict_summary(device.scripts, Language::Chinese);
    // Without scripts there is nothing to count; without a configuration the
    // run says nothing after the login.
    if (_config && !_config->execute().isEmpty()) {
        _run->lines.recap(device, unwritten.isEmpty() ? _report_page : QString());
        const bool passed = device.passed();
        english = (passed ? QStringLiteral("PASS; ") : QStringLiteral("FAIL; ")) + english;
        chinese = (passed ? QStringLiteral("通过; ") : QStringLiteral("失败; ")) + chinese;
    }
    // The last word: which report holds the run, and its digest, to quote
    // when the report is handed over.
    if (unwritten.isEmpty())
        appendPlainLine(report_digest_line() + QLatin1Char('\n'));
    _progress->finish(english, chinese);
    _notice->close();
}

void UI::show_notice(QMessageBox &notice)
{
    // It has no parent, so that it keeps the program going until the run has
    // ended even when the main window was closed; it stands over the window
    // all the same, and is painted before the run takes the first step.
    notice.adjustSize();
    notice.move(geometry().center() - notice.rect().center());
    notice.show();
    if (QWindow *own = notice.windowHandle())
        own->setTransientParent(windowHandle());
    notice.raise();
    QCoreApplication::processEvents();
    notice.repaint();
}

void UI::execute_local_shell(const QStringList &programs)
{
    launch_local_programs(_work_path, programs, _run->lines);
}

void UI::auto_execute(const QJsonArray &records)
{
    execute_(*_client, records);
}

// `client` is the run's connection, the one its device run drives.
void UI::execute_(SSHConnection &client, const QJsonArray &records)
{
    Q_ASSERT(&client == connection());
    _run->device.runScripts(script_records(records));
}

QString UI::pane_excerpt(const QString &text, const QString &wholeFile) const
{
    if (text.size() <= kPaneOutputLimit)
        return text;
    const int keep = kPaneOutputLimit / 2;
    return text.left(keep) + cut_marker(text.size() - 2 * keep, wholeFile) + text.right(keep);
}

QString UI::cut_marker(qint64 leftOut, const QString &wholeFile) const
{
    return wholeFile.isEmpty()
        ? bilingual(QStringLiteral("\n[... %1 characters left out here ...]\n"), QStringLiteral("\n[... 此处省略 %1 个字符 ...]\n"))
              .arg(leftOut)
        : bilingual(QStringLiteral("\n[... %1 characters left out here; the whole output is in %2 ...]\n"),
                    QStringLiteral("\n[... 此处省略 %1 个字符; 完整输出见 %2 ...]\n"))
              .arg(leftOut)
              .arg(wholeFile);
}

void UI::get_result()
{
    _run->device.fetch();
}
