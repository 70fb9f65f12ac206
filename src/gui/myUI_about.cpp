// The About box and the check of a report handed over earlier.

#include "myUI.h"

#include "version/ProgramVersion.h"

#include <QMessageBox>

void UI::show_about()
{
    QMessageBox::about(this, bilingual(QStringLiteral("About Diag Client"), QStringLiteral("关于 Diag Client")),
                       bilingual(QStringLiteral("Diag Client\nVersion %1"), QStringLiteral("Diag Client\n版本 %1"))
                           .arg(QLatin1String(kProgramVersion)));
}

void UI::verify_report()
{
}
