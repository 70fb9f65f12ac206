// The output page's command line: one more command, or a script file of the
// user's own, over the connection of the last run. One user of the connection
// at a time: never during a run, never two commands at once.

#include "myUI.h"

#include "BackgroundCall.h"
#include "CommandBar.h"
#include "LiveOutput.h"
#include "report/VerdictWords.h"
#include "remote/RemotePath.h"
#include "RunProgress.h"
#include "run/RunEngine.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"
#include "StopOffer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>

namespace {

// As much of a command's output as the pane shows of a script's.
constexpr int kCommandPaneLimit = 1 << 17;

std::function<QString(QWidget *)> &fileChooser()
{
    static std::function<QString(QWidget *)> choose = [](QWidget *parent) {
        // In the window's language, as Qt's own words of the dialog are.
        const auto *ui = qobject_cast<const UI *>(parent);
        const bool english = ui && ui->language() == QLatin1String("EN");
        return QFileDialog::getOpenFileName(parent, english ? QStringLiteral("Choose a file") : QStringLiteral("选择文件"),
                                            QString(),
                                            english ? QStringLiteral("Shell files (*.sh)")
                                                    : QStringLiteral("Shell 脚本 (*.sh)"));
    };
    return choose;
}

// A command reads back only its standard-error stream, as scripts do: the
// typed command's standard output goes into it too, in the order written.
// The group closes on a line of its own, so that a trailing comment or a
// backslash at the end of the command cannot take the brace with it.
QString with_both_streams(const QString &command)
{
    return QStringLiteral("{ ") + command + QStringLiteral("\n\n} 1>&2");
}

} // namespace

void UI::set_file_chooser(std::function<QString(QWidget *)> choose)
{
    fileChooser() = std::move(choose);
}

void UI::create_command_bar()
{
    command_bar = new CommandBar(centralwidget);
    // Below the pane, in the central layout: the form itself stays as it is.
    int below = verticalLayout->count();
    for (int i = 0; i < verticalLayout->count(); ++i) {
        if (verticalLayout->itemAt(i)->layout() == horizontalLayout_6)
            below = i + 1;
    }
    verticalLayout->insertWidget(below, command_bar);
    command_bar->hide();
    command_qle = command_bar->command_qle;
    connect(command_bar, &CommandBar::commandEntered, this, &UI::execute);
    connect(command_bar, &CommandBar::runFileRequested, this, &UI::submit_shell);
    connect(command_bar, &CommandBar::stopRequested, this, &UI::stop_script);
    connect(command_bar, &CommandBar::reportRequested, this, &UI::open_report);
    connect(command_bar, &CommandBar::folderRequested, this, &UI::open_result_folder);
}

void UI::stop_script()
{
    if (_logging_in && _client) {
        _login_abandoned = true;
        _client->abandonLogin();
        return;
    }
    if (_stop_file.isEmpty() || !_client)
        return;
    const int offer = _stop_offer;
    const auto answer = ask(QMessageBox::Question, bilingual(QStringLiteral("Stop"), QStringLiteral("停止")),
                            bilingual(QStringLiteral("Stop %1 on %2?"), QStringLiteral("停止 %2 上的 %1?"))
                                .arg(_stop_file, _stop_host),
                            QMessageBox::Yes | QMessageBox::No);
    // The script may have ended while the question was open.
    if (answer == QMessageBox::Yes && offer == _stop_offer && !_stop_file.isEmpty() && _client)
        _client->requestStop();
}

void UI::follow_connection(SSHConnection &client)
{
    RunProgress *progress = _progress.get();
    client.setOutputObserver([progress](const QByteArray &chunk) { progress->output(chunk); });
    client.setReconnectObserver([progress](int attempt) { progress->reconnecting(attempt); });
}

bool UI::connection_free()
{
    if (_running || _command_running) {
        statusbar->showMessage(bilingual(QStringLiteral("Wait until the run or the command under way has finished"),
                                         QStringLiteral("请等待正在进行的运行或命令结束")), 5000);
        return false;
    }
    if (!_client || !_client->is_connected()) {
        statusbar->showMessage(bilingual(QStringLiteral("No connection: run the product first"),
                                         QStringLiteral("没有连接: 请先运行产品")), 5000);
        return false;
    }
    return true;
}

void UI::execute()
{
    const QString command = command_qle->text().trimmed();
    if (command.isEmpty()) {
        statusbar->showMessage(bilingual(QStringLiteral("The command is empty"), QStringLiteral("命令为空")), 5000);
        return;
    }
    if (!connection_free())
        return;
    command_bar->remember(command);
    command_qle->clear();
    // Stop ends a command that runs too long; it has nothing on the device to lose.
    const StopOffer stop(*this, command, _client->host(), true);
    run_on_device(command, QString(), [client = connection(), command](const OutputTaker &take) {
        return client->execute(with_both_streams(command), take);
    });
}

void UI::submit_shell()
{
    if (!connection_free())
        return;
    const QString local = fileChooser()(this);
    if (local.isEmpty())
        return;
    // The connection may have gone while the dialog was open.
    if (!connection_free())
        return;
    const QString arguments = command_qle->text().trimmed();
    const QString target = join_remote_path(_upload_dir, QFileInfo(local).fileName());
    const QString uploadDir = _upload_dir;
    const StopOffer stop(*this, QFileInfo(local).fileName(), _client->host());
    run_on_device(QDir::toNativeSeparators(local), target,
                  [client = connection(), local, arguments, uploadDir](const OutputTaker &take) {
                      return RunEngine::run_file(*client, local, uploadDir, arguments, take);
                  });
}

void UI::run_on_device(const QString &what, const QString &uploaded,
                       const std::function<CommandResult(const OutputTaker &)> &work)
{
    _command_running = true;
    const auto underWay = qScopeGuard([this] { _command_running = false; });
    SSHConnection *client = connection();
    const QString host = client->host();
    _progress = std::make_unique<RunProgress>(statusbar, [this] { return _language == QLatin1String("EN"); });
    follow_connection(*client);
    _progress->start();
    _progress->step(QStringLiteral("%1: running %2").arg(host, what), QStringLiteral("%1: 正在执行 %2").arg(host, what));
    // The output goes to a file as it comes and the pane follows it: a
    // command that writes gigabytes costs no memory of their size.
    StreamedOutput output(kCommandPaneLimit);
    const OutputTaker take = [&output](const QByteArray &chunk) { output.take(chunk.constData(), chunk.size()); };
    const auto shown = [&] {
        return output.shownSoFar([this](qint64 leftOut) { return cut_marker(leftOut, QString()); });
    };
    std::optional<CommandResult> result;
    QString failure;
    bool stopped = false;
    {
        qint64 seen = 0;
        const LiveOutput live(text, [&]() -> std::optional<QString> {
            if (output.received() == seen)
                return std::nullopt;
            seen = output.received();
            return format_result(host, CommandResult{shown(), QString()});
        });
        try {
            result = wait_in_background([&] { return work(take); });
        } catch (const ScriptStopped &error) {
            stopped = true;
            failure = error.message();
        } catch (const SshError &error) {
            failure = error.message();
        }
    }
    wait_in_background([&] { output.finish(); });
    // A command's output is shown only: result files hold the run's scripts.
    if (result || output.size() > 0)
        appendText(format_result(host, CommandResult{shown(), QString()}));
    if (result) {
        if (!uploaded.isEmpty() && !client->last_removal_error().isEmpty())
            appendPlainLine(
                QStringLiteral("%1 Remove %2 failed: %3\n").arg(host, uploaded, client->last_removal_error()));
        appendPlainLine(bilingual(QStringLiteral("%1: %2 ended: %3\n"), QStringLiteral("%1: %2 结束: %3\n"))
                            .arg(host, what, run_end_text(result->exit_status, windowLanguage())));
        _progress->done(QStringLiteral("%1 finished").arg(what), QStringLiteral("%1 执行结束").arg(what));
    } else if (stopped) {
        appendPlainLine(bilingual(QStringLiteral("%1: %2 stopped\n"), QStringLiteral("%1: %2 已停止\n")).arg(host, what));
        _progress->done(failure, failure);
    } else {
        appendText(bilingual(QStringLiteral("Execution failed"), QStringLiteral("执行失败")));
        _progress->done(failure, failure);
    }
    client->setOutputObserver({});
    client->setReconnectObserver({});
}
