#include "Platform.h"

#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

std::optional<QString> decode_default_text(const QByteArray &bytes)
{
    // A byte-order mark says how the file was written whatever the platform; files
    // without one are read in the platform's encoding.
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForLocale());
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

bool launch_local_program(const QString &program, const QString &argument)
{
#ifdef Q_OS_WIN
    // The shell's open facility takes its parameters as one command-line text;
    // quoting keeps a folder with blanks in it a single argument.
    const QString parameters = QLatin1Char('"') + argument + QLatin1Char('"');
    const auto result = reinterpret_cast<qintptr>(ShellExecuteW(
        nullptr, L"open", reinterpret_cast<LPCWSTR>(program.utf16()),
        reinterpret_cast<LPCWSTR>(parameters.utf16()), nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    const QFileInfo info(program);
    if (!info.isFile())
        return false;
    if (info.isExecutable())
        return QProcess::startDetached(program, {argument});
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {program, argument});
#endif
}
