#pragma once

#include <QString>
#include <QtGlobal>

// Makes a symbolic link at `link` to `target`, a file or a folder that
// exists. Empty on success, else why not, meant for QSKIP: a Windows that
// makes no links, or shows the one it made as no link, cannot test them.
QString makeSymbolicLink(const QString &target, const QString &link);

// In a test: the link made, or the test skipped where Windows makes none; on
// Linux a link that cannot be made fails the test.
#ifdef Q_OS_WIN
#define DIAG_MAKE_LINK_OR_SKIP(target, link)                                                                           \
    do {                                                                                                               \
        const QString why_ = makeSymbolicLink(target, link);                                                           \
        if (!why_.isEmpty())                                                                                           \
            QSKIP(qPrintable(why_));                                                                                   \
    } while (false)
#else
#define DIAG_MAKE_LINK_OR_SKIP(target, link)                                                                           \
    do {                                                                                                               \
        const QString why_ = makeSymbolicLink(target, link);                                                           \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                                    \
    } while (false)
#endif
