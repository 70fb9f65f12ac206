#pragma once

#include <QObject>
#include <QtTest>

// A long suite run as several CTest entries side by side, each one part of its
// test functions: with DIAG_TEST_PART=<k>/<n> in the environment, part k runs
// the k-th test function, the (k+n)-th and so on, in the order the suite
// declares them, so the n parts together run every function once, those added
// later included. Functions named on the command line run as they always do;
// without the variable the suite runs whole.
int execTestPart(QObject *suite, int argc, char **argv);

// QTEST_MAIN or QTEST_GUILESS_MAIN of a suite run in parts: Application is
// QApplication or QCoreApplication.
#define DIAG_TEST_MAIN_IN_PARTS(Application, TestObject)                                                             \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        Application app(argc, argv);                                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return execTestPart(&tc, argc, argv);                                                                          \
    }
