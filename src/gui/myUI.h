#pragma once

#include "deployment/Config.h"
#include "deployment/DeploymentSettings.h"
#include "report/RunReport.h"
#include "ui_help.h"
#include "ui_module.h"

#include <QJsonArray>
#include <QMessageBox>

#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>
#include <optional>

struct DeviceRunPlan;

class CommandBar;
class QColor;
class QLineEdit;
class RunJournalKeeper;
struct LeftRun;
class RunProgress;
class SSHConnection;
struct CommandResult;
struct ConnectionSettings;

// The help window: a top-level window of its own that shows the help text of the
// chosen language. Closing it only hides it.
class help_ui : public QMainWindow, public Ui_HelpWindow {
    Q_OBJECT
public:
    explicit help_ui(QWidget *parent = nullptr);
};

// The formatted block of one script's output in the output pane.
QString format_result(const QString &host, const CommandResult &result);

// The controller of the main window: its two pages (form and output), the product
// configuration, the checks and the run, and the language.
class UI : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
public:
    explicit UI(QWidget *parent = nullptr);
    ~UI() override;

    // How the program ends after a refusal it cannot go on from (a tampered script,
    // broken deployment settings). Tests replace it with one that throws, to watch a
    // refusal in process; a handler must not return.
    static void set_exit_handler(std::function<void(int)> handler);

    void show_all_main();
    void hide_all_main();
    void show_all_secondary();
    void hide_all_secondary();
    void return_windows();
    void chosetype(bool checked);
    void select_product();
    void selectionchange();
    void appendText(const QString &text);
    void setText(const QString &text);

    void upload_config();

    // OK: checks the form field by field, builds the run information and the login
    // password, then carries out the run.
    void submit();
    void execute_local_shell(const QStringList &programs);
    void auto_execute(const QJsonArray &records);
    void execute_(SSHConnection &client, const QJsonArray &records);
    void get_result();

    // Lets tests point each new connection at their own known-hosts files.
    static void set_connection_setup(std::function<void(ConnectionSettings &)> setup);
    // What set_connection_setup() set, made on `settings`.
    static void apply_connection_setup(ConnectionSettings &settings);
    bool run_under_way() const { return _running; }

    // The output page's command line: Return in command_qle runs its command,
    // "Run script file…" a script of the user's choice with its text as arguments.
    void execute();
    void submit_shell();
    // The Stop button: asks, then has the script that runs now ended on the
    // device; a login under way it abandons at once, as there is nothing to lose.
    void stop_script();
    // The report button: the last run's report page in the desktop's browser.
    void open_report();
    // The result folder button: the product's result/, where the copies are,
    // in the desktop's file manager.
    void open_result_folder();
    // The About box: the program's version.
    void show_about();
    // "Verify report…": asks for a report's JSON file and says, file by
    // file, whether the run's files still match their digests.
    void verify_report();
    // Lets tests answer the open-file dialog of verify_report.
    static void set_report_chooser(std::function<QString(QWidget *)> choose);
    // The page of the last run's report; empty before a report was written.
    const QString &report_page() const { return _report_page; }
    // Lets tests answer the open-file dialog of submit_shell.
    static void set_file_chooser(std::function<QString(QWidget *)> choose);
    bool command_under_way() const { return _command_running; }

    void Get_language_cfg();
    void Set_language_EN();
    void Set_language_ZH();

    static std::optional<QString> md5sum(const QString &filename, bool *link = nullptr);
    static QString base64_decry(const QString &ciphertext);
    // Ends the program after its message when the file's digest is not one of the
    // deployment's; returns only for an accepted file.
    void check_integrity(const QString &filename);

    // Folder of the product entry at `index` of the product box. The entry texts may
    // be translated, so the folder follows the entry's position, not its text.
    static QString product_folder_name(int index);

    // Read-only views of the controller's state, for the window's tests.
    help_ui *help() const { return help_window.get(); }
    SSHConnection *connection() const { return _client ? &*_client : nullptr; }
    const std::optional<Config> &config() const { return _config; }
    const QString &product() const { return _product; }
    const QString &work_path() const { return _work_path; }
    const QString &upload_dir() const { return _upload_dir; }
    const QString &download_dir() const { return _download_dir; }
    const QString &download_file() const { return _download_file; }
    const QString &language() const { return _language; }
    // The values the last passed checks took from the form.
    const QString &ip() const { return _ip; }
    int port_number() const { return _port_number; }
    const QString &typed_password() const { return _password; }
    const QString &model() const { return _model; }
    const QString &mark() const { return _mark; }
    const QString &run_information() const { return all_info; }
    const QString &login_password() const { return buf; }
    // 1 while the password-suffix switch ("web") is on, else 0.
    int password_type() const { return pdtype; }

    // The unattended mode's one-second timer. diag-batch serves job folders, so
    // the window only keeps the timer, which closing the window cancels.
    void create_timer();
    bool timer_armed();

protected:
    void closeEvent(QCloseEvent *event) override;

    // The English text when the language state is "EN", the Chinese one otherwise.
    QString bilingual(const QString &english, const QString &chinese) const;
    // The same choice, for the core's texts: English when the state is "EN".
    Language windowLanguage() const;
    void show_error(const QString &text);
    // A message box of the window whose text is plain text; the button pressed.
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons);
    [[noreturn]] void end_program(int status);
    // Offers to follow again, or let go, a run that a window which ended
    // left under way (gui/TakeUpOffer.h); nothing when there is none.
    void offer_take_up();

private:
    // The journal this run is written down in: the one the offer took up,
    // when it is of this device, or a new one.
    std::unique_ptr<RunJournalKeeper> journal_for_run(const QList<ScriptRecord> &scripts);
    // Ends the left run's script on its device as Stop does, after a login
    // with a password asked for; false, having said why, when that failed.
    bool let_left_run_go(const LeftRun &left);
    bool check_form();
    void run();
    // Shows the run's notice box over the window, painted.
    void show_notice(QMessageBox &notice);
    // What the pane shows of a text that `wholeFile` keeps whole: a huge text is cut
    // in the middle, since laying out tens of MiB of rich text freezes the window.
    QString pane_excerpt(const QString &text, const QString &wholeFile) const;
    // The line that stands where `leftOut` characters of a text are not shown.
    QString cut_marker(qint64 leftOut, const QString &wholeFile) const;
    // Adds a line that is shown as it is, never read as mark-up.
    void appendPlainLine(const QString &line);
    // The same in `colour` (none: the pane's own), `scale` times the pane's size.
    void appendStyledLine(const QString &line, const QColor &colour, qreal scale = 1.0);
    void set_language(const QString &choice, const QString &translation, const QString &state,
                      const QString &helpFile);
    // Loads the translation file at `path` into `translator`, from `data`, when
    // its digest is the deployment's (an empty path unloads it); the message
    // to show when it is damaged or unreadable, empty otherwise.
    QString load_translation(QTranslator &translator, QByteArray &data, const QString &path);
    void load_deployment_settings();
    void create_command_bar();
    // Whether the connection may take a command now; says why not in the status bar.
    bool connection_free();
    // Runs `work` on the connection off the GUI thread and shows its result;
    // `uploaded` names the script file put on the device for it, if any.
    // `work` hands the output to the taker it is given as it comes.
    using OutputTaker = std::function<void(const QByteArray &chunk)>;
    void run_on_device(const QString &what, const QString &uploaded,
                       const std::function<CommandResult(const OutputTaker &)> &work);
    // Keeps the Stop button enabled for `file` on `host` for its own lifetime.
    class StopOffer;
    // The pane lines and status-bar steps of a run's scripts and downloads.
    class PaneLines;
    // Hands the run's progress the connection's news: output lines, reconnects.
    void follow_connection(SSHConnection &client);
    // The run's report, of the device as the run found it, into the product
    // folder's report/; the report button then opens it. Why it could not be
    // written, empty when it was.
    QString write_report(DeviceReport device, double runSeconds);
    // Opens `path` as the desktop opens such a file or folder; when nothing
    // can, the status bar and a box say so, naming the path.
    void open_on_desktop(const QString &path);
    // Makes the run's folder beside the reports and points the plan's outputs
    // and copies into it.
    void prepare_run_folder(DeviceRunPlan &plan);
    // "Report <file>: SHA-256 <digest>", in the window's language.
    QString report_digest_line() const;

    std::unique_ptr<help_ui> help_window;
    std::unique_ptr<SSHConnection> _client;
    std::optional<Config> _config;
    QString _upload_dir;
    QString _download_dir;
    QString _download_file;
    QString _work_path;
    std::unique_ptr<QTimer> timer;
    QMutex _lock;
    QString _product;
    QString _ip;
    QString _sn;
    QString _port;
    int _port_number = 0; // the checked port of the run
    QString _user;
    QString _password;
    QString _model;
    QString _mark;
    QString _customer;
    QString _region;
    QString _email;
    QString test_user;
    QString all_info;
    int pdtype = 1;
    QString _zippasswd;
    QString _language_path;
    QString _language;
    QTranslator trans;
    QString buf; // the run's login password, made once by the checks
    CommandBar *command_bar = nullptr; // a child of the central widget, below the pane
    QLineEdit *command_qle = nullptr;  // the bar's command input

    DeploymentSettings _settings;
    QByteArray _translation_data; // what the translator reads from; kept while it is loaded
    QTranslator _qt_trans;           // Qt's own texts: buttons, dialogs
    QByteArray _qt_translation_data;
    bool _running = false;
    bool _logging_in = false;      // the run's login is under way: Stop and "return" abandon it
    bool _login_abandoned = false; // and the user did
    bool _command_running = false;
    std::unique_ptr<QMessageBox> _notice;
    std::unique_ptr<RunProgress> _progress;
    // The run under way: its pane lines and its device's run.
    struct RunUnderWay;
    struct EndRun {
        void operator()(RunUnderWay *run) const;
    };
    std::unique_ptr<RunUnderWay, EndRun> _run;
    // The run a window that ended left, which the next OK follows again.
    std::unique_ptr<LeftRun> _left_run;
    // Where the run under way is written down; it outlives _run.
    std::unique_ptr<RunJournalKeeper> _journal;
    QDateTime _run_started;               // UTC
    QString _run_folder;                  // the run's folder beside its report; empty when it could not be made
    QString _run_seal;                    // SHA-256 of deployment.ini at the run's start
    QString _report_digest;               // SHA-256 of the last report's JSON file
    QString _remarks_typed;               // the remarks as the form had them
    QString _report_page;
    QString _stop_file; // the script the Stop button would stop; empty while none runs
    QString _stop_host;
    int _stop_offer = 0; // which script that is, so that a late answer stops nothing
};
