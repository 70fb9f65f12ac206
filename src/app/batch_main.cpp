// diag-batch: runs the job folders of the deployment folder on many devices.

#include "BatchProgram.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BatchProgram program(parse_batch_command_line(QCoreApplication::arguments().mid(1)));
    return program.run();
}
