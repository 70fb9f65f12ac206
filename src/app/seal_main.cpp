// diag-seal: records the digests of a deployment's scripts in its deployment.ini.
// Run it after editing any product's init.sh or execute scripts.

#include "deployment/DeploymentSettings.h"
#include "version/ProgramVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("--version")) {
        out << "diag-seal " << kProgramVersion << '\n';
        return 0;
    }
    if (args.size() != 2) {
        err << "usage: diag-seal <deployment folder>\n       diag-seal --version\n";
        return 2;
    }
    QString error;
    const std::optional<QStringList> sealed = seal_deployment(args.at(1), &error);
    if (!sealed) {
        err << "diag-seal: " << error << '\n';
        return 1;
    }
    for (const QString &file : *sealed)
        out << "sealed " << QDir::toNativeSeparators(file) << '\n';
    return 0;
}
