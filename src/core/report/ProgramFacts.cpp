#include "report/ProgramFacts.h"

#include "deployment/Digest.h"
#include "version/ProgramVersion.h"

#include <QSysInfo>

void add_program_facts(RunReport &report, const QString &settingsPath)
{
    report.version = QString::fromLatin1(kProgramVersion);
    report.machine = QStringLiteral("%1 (%2, %3)")
                         .arg(QSysInfo::machineHostName(), QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture());
    report.seal = sha256sum(settingsPath).value_or(QString());
}
