#include "BatchCommandLine.h"

#include "VisibleText.h"

#include <QCommandLineParser>

namespace {

constexpr int kMostParallel = 64;
constexpr int kMostLogins = 256;
constexpr int kMostConnectSeconds = 3600;
constexpr int kMostScriptSeconds = 7 * 24 * 3600;

QString usage_error(const QString &english, const QString &chinese)
{
    return english + QLatin1Char('\n') + chinese;
}

// A whole number from 1 to `most`, or nothing.
std::optional<int> positive_number(const QString &text, int most)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 1 || value > most)
        return std::nullopt;
    return value;
}

// Reads `arguments` into `line`; false, with the usage error in line.error,
// when they are wrong. An unknown option is named as the last argument, which
// it is when the arguments before it are right. `complete`: no argument
// follows, so an option still waiting for its value has none.
bool read_arguments(const QStringList &arguments, bool complete, BatchCommandLine &line)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption verify(QStringLiteral("verify"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    const QCommandLineOption logins(QStringLiteral("logins"), QString(), QStringLiteral("N"));
    const QCommandLineOption connectTimeout(QStringLiteral("connect-timeout"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption scriptTimeout(QStringLiteral("script-timeout"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption knownHosts(QStringLiteral("known-hosts"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption retryFailed(QStringLiteral("retry-failed"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption stopScripts(QStringLiteral("stop-scripts"));
    QCommandLineParser parser;
    parser.addOptions({help, version, verify, once, parallel, logins, connectTimeout, scriptTimeout, knownHosts, retryFailed,
                       stopScripts});
    // Its verdict is not used: it refuses a value given to a switch, and
    // --once=yes has always been --once.
    parser.parse(QStringList{QStringLiteral("diag-batch")} + arguments);

    // The parser takes --h, -hh and -h=... for -h too; the program never did.
    // Every "h" it found must be an argument -h that is neither a folder nor
    // an option's value.
    int dashH = arguments.count(QStringLiteral("-h")) - parser.positionalArguments().count(QStringLiteral("-h"));
    for (const QCommandLineOption *option : {&parallel, &logins, &connectTimeout, &scriptTimeout, &knownHosts, &retryFailed, &verify})
        dashH -= parser.values(*option).count(QStringLiteral("-h"));
    if (!parser.unknownOptionNames().isEmpty() || parser.optionNames().count(QStringLiteral("h")) != dashH) {
        QString option = arguments.last();
        if (option.startsWith(QLatin1String("--")))
            option = option.section(QLatin1Char('='), 0, 0);
        option = visible_text(option);
        line.error = usage_error(QStringLiteral("Unknown option %1").arg(option),
                                 QStringLiteral("未知选项 %1").arg(option));
        return false;
    }
    // Every value is checked, also one that a later one replaces, which is
    // the one taken.
    const auto fits = [&parser, complete](const QCommandLineOption &option, const auto &good) {
        const QStringList given = parser.values(option);
        const bool lacksOne = complete && given.size() < parser.optionNames().count(option.names().constFirst());
        return !lacksOne && std::all_of(given.cbegin(), given.cend(), good);
    };
    if (!fits(parallel, [](const QString &value) { return positive_number(value, kMostParallel).has_value(); })) {
        line.error = usage_error(QStringLiteral("--parallel needs a whole number of devices from 1 to 64"),
                                 QStringLiteral("--parallel 需要1到64之间的设备数"));
        return false;
    }
    if (!fits(logins, [](const QString &value) { return positive_number(value, kMostLogins).has_value(); })) {
        line.error = usage_error(QStringLiteral("--logins needs a whole number of logins from 1 to 256"),
                                 QStringLiteral("--logins 需要1到256之间的登录数"));
        return false;
    }
    if (!fits(connectTimeout,
              [](const QString &value) { return positive_number(value, kMostConnectSeconds).has_value(); })) {
        line.error = usage_error(QStringLiteral("--connect-timeout needs a whole number of seconds from 1 to 3600"),
                                 QStringLiteral("--connect-timeout 需要1到3600之间的整数秒数"));
        return false;
    }
    if (!fits(scriptTimeout,
              [](const QString &value) { return positive_number(value, kMostScriptSeconds).has_value(); })) {
        line.error = usage_error(QStringLiteral("--script-timeout needs a whole number of seconds, at least 1"),
                                 QStringLiteral("--script-timeout 需要至少为1的整数秒数"));
        return false;
    }
    if (!fits(knownHosts, [](const QString &value) { return !value.isEmpty(); })) {
        line.error = usage_error(QStringLiteral("--known-hosts needs a file"),
                                 QStringLiteral("--known-hosts 需要一个文件"));
        return false;
    }
    if (!fits(retryFailed, [](const QString &value) { return !value.isEmpty(); })) {
        line.error = usage_error(QStringLiteral("--retry-failed needs a report file (report/<name>.json)"),
                                 QStringLiteral("--retry-failed 需要一个报告文件 (report/<名称>.json)"));
        return false;
    }
    if (!fits(verify, [](const QString &value) { return !value.isEmpty(); })
        || parser.values(verify).size() > 1) {
        line.error = usage_error(QStringLiteral("--verify needs one report file (report/<name>.json)"),
                                 QStringLiteral("--verify 需要一个报告文件 (report/<名称>.json)"));
        return false;
    }
    // A second report would be a second job folder, or the same one twice.
    if (parser.values(retryFailed).size() > 1) {
        line.error = usage_error(QStringLiteral("--retry-failed takes one report"),
                                 QStringLiteral("--retry-failed 只能指定一个报告"));
        return false;
    }

    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.verify_report = parser.value(verify);
    line.once = parser.isSet(once);
    line.stop_scripts = parser.isSet(stopScripts);
    line.folders = parser.positionalArguments();
    line.options.parallel = positive_number(parser.value(parallel), kMostParallel).value_or(line.options.parallel);
    line.options.logins = positive_number(parser.value(logins), kMostLogins).value_or(line.options.logins);
    line.options.connect_timeout_s =
        positive_number(parser.value(connectTimeout), kMostConnectSeconds).value_or(line.options.connect_timeout_s);
    line.options.script_timeout_s =
        positive_number(parser.value(scriptTimeout), kMostScriptSeconds).value_or(line.options.script_timeout_s);
    if (parser.isSet(knownHosts))
        line.options.known_hosts_file = parser.value(knownHosts);
    line.retry_report = parser.value(retryFailed);
    return true;
}

} // namespace

BatchCommandLine parse_batch_command_line(const QStringList &arguments)
{
    BatchCommandLine line;
    if (read_arguments(arguments, true, line)) {
        if (line.help || line.version || !line.verify_report.isEmpty())
            return line;
        if (!line.retry_report.isEmpty()) {
            // A retry is one run of the job folder its report belongs to.
            line.once = true;
            if (line.folders.size() > 1)
                line.error = usage_error(
                    QStringLiteral("--retry-failed runs again one job folder: name at most one"),
                    QStringLiteral("--retry-failed 只重新运行一个任务文件夹: 最多指定一个"));
        } else if (!line.folders.isEmpty() && !line.once) {
            line.error = usage_error(QStringLiteral("Folders can be named only with --once"),
                                     QStringLiteral("只有使用 --once 时才能指定文件夹"));
        }
        return line;
    }
    // The parser tells what is wrong, not where, and the message has always
    // named the first wrong argument: the last one of the shortest start of
    // the command line that is wrong already.
    for (int count = 1; count <= arguments.size(); ++count) {
        BatchCommandLine start;
        if (!read_arguments(arguments.mid(0, count), count == arguments.size(), start)) {
            line.error = start.error;
            break;
        }
    }
    return line;
}
