// The window's part in a run that outlives it: each run written down as it
// goes, and at the start the offer of a run a window that ended left.

#include "myUI.h"

#include "TakeUpOffer.h"
#include "run/RunJournal.h"
#include "ssh/SSHclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QInputDialog>
#include <QPushButton>

#include <iterator>

namespace {

// The form's fields a journal keeps: none of them a password.
const char *const kForm[] = {"sn", "model", "mark", "customer", "region", "email", "testers"};

} // namespace

std::unique_ptr<RunJournalKeeper> UI::journal_for_run(const QList<ScriptRecord> &scripts)
{
    std::unique_ptr<LeftRun> left = std::move(_left_run);
    if (left && left->journal.host == _ip && left->journal.port == _port_number && left->journal.user == _user
        && left->journal.product == _product && left->journal.count == scripts.size())
        return std::make_unique<RunJournalKeeper>(left->path, std::move(left->journal));
    QDir().mkpath(window_journal_folder());
    RunJournal fresh;
    fresh.host = _ip;
    fresh.port = _port_number;
    fresh.user = _user;
    fresh.product = _product;
    fresh.local_folder = _work_path;
    fresh.upload_dir = _upload_dir;
    fresh.download_dir = _download_dir;
    fresh.result_folder = QDir(_work_path).filePath(QStringLiteral("tmp"));
    fresh.count = scripts.size();
    const QString values[] = {_sn, cbb_model->currentText(), _mark, _customer, _region, _email, test_user};
    for (size_t i = 0; i < std::size(kForm); ++i)
        fresh.form.insert(QLatin1String(kForm[i]), values[i]);
    return std::make_unique<RunJournalKeeper>(window_journal_path(), std::move(fresh));
}

void UI::offer_take_up()
{
    std::optional<LeftRun> left = find_left_window_run();
    if (!left || _running)
        return;
    const bool english = _language == QLatin1String("EN");
    QMessageBox box(QMessageBox::Question, bilingual(QStringLiteral("A run was under way"), QStringLiteral("有运行正在进行")),
                    take_up_offer_text(left->journal, english), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(bilingual(QStringLiteral("Follow it again"), QStringLiteral("重新跟随")));
    box.button(QMessageBox::No)->setText(bilingual(QStringLiteral("Let it go"), QStringLiteral("放弃")));
    box.button(QMessageBox::Cancel)->setText(bilingual(QStringLiteral("Later"), QStringLiteral("稍后")));
    const int answer = box.exec();
    if (answer == QMessageBox::No) {
        if (let_left_run_go(*left))
            QFile::remove(left->path);
        return;
    }
    if (answer != QMessageBox::Yes)
        return;
    // The form as it was, but for the password, which is asked for.
    const RunJournal &journal = left->journal;
    const int product = journal.product == product_folder_name(1) ? 1 : 0;
    if (cbb_product->currentIndex() != product)
        cbb_product->setCurrentIndex(product);
    ip_qle->setText(journal.host);
    port_qle->setText(QString::number(journal.port));
    name_qle->setText(journal.user);
    sn_qle->setText(journal.form.value(QStringLiteral("sn")));
    const int model = cbb_model->findText(journal.form.value(QStringLiteral("model")));
    if (model >= 0)
        cbb_model->setCurrentIndex(model);
    mark_qle->setText(journal.form.value(QStringLiteral("mark")));
    customer_qle->setText(journal.form.value(QStringLiteral("customer")));
    region_qle->setText(journal.form.value(QStringLiteral("region")));
    email_qle->setText(journal.form.value(QStringLiteral("email")));
    test_qle->setText(journal.form.value(QStringLiteral("testers")));
    passwd_qle->clear();
    passwd_qle->setFocus();
    statusbar->showMessage(bilingual(QStringLiteral("Type the password and press OK to follow the run again"),
                                     QStringLiteral("请输入密码并按确定以重新跟随该运行")));
    _left_run = std::make_unique<LeftRun>(std::move(*left));
}

bool UI::let_left_run_go(const LeftRun &left)
{
    const RunJournal &journal = left.journal;
    bool typed = false;
    const QString password = QInputDialog::getText(
        this, bilingual(QStringLiteral("Let the run go"), QStringLiteral("放弃该运行")),
        bilingual(QStringLiteral("Password of %1 on %2:"), QStringLiteral("%2 上 %1 的密码:")).arg(journal.user, journal.host),
        QLineEdit::Password, QString(), &typed);
    if (!typed)
        return false;
    ConnectionSettings settings = ConnectionSettings::forDevice(journal.host, journal.port, journal.user, password, _settings);
    apply_connection_setup(settings);
    try {
        SSHConnection connection(settings);
        connection.connect();
        if (journal.scriptUnderWay()) {
            RunPlace place = journal.place;
            if (!place.known() && !place.token.isEmpty())
                place = connection.find_left_run(place.remote, place.token).value_or(RunPlace());
            if (place.known())
                connection.end_left_run(place);
        }
    } catch (const std::exception &error) {
        ask(QMessageBox::Critical, QStringLiteral("error"), error_text(error), QMessageBox::Ok);
        return false;
    }
    return true;
}
