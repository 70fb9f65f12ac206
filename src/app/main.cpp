#include "myUI.h"
#include "version/ProgramVersion.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before any window system is opened, so that a script or a
    // terminal without a display can ask too.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("diag-client %s\n", kProgramVersion);
        return 0;
    }
    QApplication app(argc, argv);
    UI window;
    window.show();
    return app.exec();
}
