#pragma once

#include "CommandBar.h"
#include "ssh/ConnectionSettings.h"
#include "myUI.h"

#include <QLineEdit>

// What a test throws from the window's exit handler, so that a refusal which would
// end the program ends only the call under test.
struct ProgramEnded {
    int status;
};

// Points every connection the window makes at a known-hosts file in `folder`,
// and at a machine-wide one that does not exist, so that no real file is read.
inline void connectWithKnownHostsIn(const QString &folder)
{
    const QString knownHosts = folder + QStringLiteral("/known_hosts");
    const QString global = folder + QStringLiteral("/no-such-global-file");
    UI::set_connection_setup([knownHosts, global](ConnectionSettings &settings) {
        settings.known_hosts_file = knownHosts;
        settings.global_known_hosts_file = global;
    });
}

// The output page's command bar and its command line, as a user finds them.
inline CommandBar *commandBar(const UI &ui)
{
    return ui.findChild<CommandBar *>();
}

inline QLineEdit *commandLine(const UI &ui)
{
    return ui.findChild<QLineEdit *>(QStringLiteral("command_qle"));
}

// Installs the throwing exit handler for the rest of the test program.
inline void endProgramsByThrowing()
{
    UI::set_exit_handler([](int status) { throw ProgramEnded{status}; });
}

// The status the program would have ended with during `call`, or -1 when it went on.
template <typename Call>
int exitStatusOf(Call &&call)
{
    try {
        call();
    } catch (const ProgramEnded &ended) {
        return ended.status;
    }
    return -1;
}

// The form page: every form widget shown, the output pane hidden.
inline bool onFormPage(const UI &ui)
{
    for (const QWidget *widget : std::initializer_list<const QWidget *>{
             ui.gB_base, ui.ip_qle, ui.lbl_ip, ui.port_qle, ui.lbl_port, ui.name_qle, ui.lbl_name,
             ui.passwd_qle, ui.lbl_passwd, ui.rd_pdtype, ui.sn_qle, ui.lbl_sn, ui.cbb_model,
             ui.lbl_model, ui.gB_extra, ui.mark_qle, ui.lbl_mark, ui.customer_qle, ui.lbl_customer,
             ui.region_qle, ui.lbl_region, ui.email_qle, ui.lbl_email, ui.test_qle, ui.lbl_test,
             ui.lbl_product, ui.cbb_product, ui.submitButton}) {
        if (widget->isHidden())
            return false;
    }
    return ui.text->isHidden();
}

inline bool onOutputPage(const UI &ui)
{
    return ui.gB_base->isHidden() && ui.submitButton->isHidden() && ui.cbb_product->isHidden()
        && !ui.text->isHidden();
}
