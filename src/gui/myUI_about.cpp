// The About box and the check of a report handed over earlier.

#include "myUI.h"

#include "report/ReportVerify.h"
#include "version/ProgramVersion.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

std::function<QString(QWidget *)> &reportChooser()
{
    static std::function<QString(QWidget *)> choose;
    return choose;
}

} // namespace

void UI::set_report_chooser(std::function<QString(QWidget *)> choose)
{
    reportChooser() = std::move(choose);
}

void UI::show_about()
{
    QMessageBox::about(this, bilingual(QStringLiteral("About Diag Client"), QStringLiteral("关于 Diag Client")),
                       bilingual(QStringLiteral("Diag Client\nVersion %1"), QStringLiteral("Diag Client\n版本 %1"))
                           .arg(QLatin1String(kProgramVersion)));
}

void UI::verify_report()
{
    const QString start = _work_path.isEmpty() ? QDir::currentPath() : QDir(_work_path).filePath(QStringLiteral("report"));
    const QString chosen =
        reportChooser() ? reportChooser()(this)
                        : QFileDialog::getOpenFileName(this, bilingual(QStringLiteral("Verify report"), QStringLiteral("核对报告")),
                                                       start,
                                                       bilingual(QStringLiteral("Run reports (*.json)"), QStringLiteral("运行报告 (*.json)")));
    if (chosen.isEmpty())
        return;
    const ReportCheck check = verify_run_report(chosen);
    QMessageBox box(check.allMatch() ? QMessageBox::Information : QMessageBox::Warning,
                    bilingual(QStringLiteral("Verify report"), QStringLiteral("核对报告")),
                    QDir::toNativeSeparators(chosen), QMessageBox::Ok, this);
    // The file-by-file list can be long: it goes into the box's details.
    box.setTextFormat(Qt::PlainText);
    const QString text = report_check_text(check, windowLanguage());
    box.setInformativeText(text.section(QLatin1Char('\n'), -2, -2));
    box.setDetailedText(text);
    box.exec();
}
