#include "report/ReasonText.h"

#include <QList>
#include <QRegularExpression>

namespace {

struct Form {
    const char *english; // a pattern of the whole text; each (.+?) a part from elsewhere, as short as it can be
    const char *chinese; // %1, %2 … the parts, in order
};

// The fixed texts of the run, its scripts and their links; the first that
// matches the whole reason is taken.
const Form kForms[] = {
    {R"(the device was not reached)", "未能连接到设备"},
    {R"(left out: (.+?) did not run to its end)", "已跳过: %1 未运行到结束"},
    {R"(exit status (-?\d+))", "退出码 %1"},
    {R"(a line matched the fail pattern: (.*))", "有一行匹配失败模式: %1"},
    {R"(no line matched the pass pattern)", "没有一行匹配通过模式"},
    {R"((.+?) was stopped on (.+?))", "%1 已在 %2 上被停止"},
    {R"(The connection to (.+?) was lost during (.+?) and did not come back within (\d+) seconds)",
     "与 %1 的连接在 %2 运行期间断开, %3 秒内未能恢复"},
    {R"(A command on (.+?) did not end within (\d+) seconds; it was stopped)", "%1 上的命令未在 %2 秒内结束, 已被停止"},
    {R"(A command on (.+?) did not end within (\d+) seconds)", "%1 上的命令未在 %2 秒内结束"},
    {R"((.+?) on (.+?) wrote nothing for (\d+) seconds; it was stopped)", "%2 上的 %1 已 %3 秒没有输出, 已被停止"},
    {R"(A command on (.+?) wrote nothing for (\d+) seconds)", "%1 上的命令已 %2 秒没有输出"},
    {R"(the device's upload folder is full; the output was cut at (\d+) bytes)", "设备的上传文件夹已满; 输出在 %1 字节处被截断"},
    {R"(Cannot connect to (.+?) port (\d+): (.+?))", "无法连接到 %1 端口 %2: %3"},
    {R"(Connecting to (.+?) port (\d+) took longer than (\d+) seconds: (.+?))", "连接 %1 端口 %2 超过 %3 秒: %4"},
    {R"(Connecting to (.+?) port (\d+) took longer than (\d+) seconds)", "连接 %1 端口 %2 超过 %3 秒"},
    {R"((.+?) refused the login of (.+?): (.+?))", "%1 拒绝了 %2 的登录: %3"},
    {R"((.+?) wants more than a password to log in (.+?))", "%1 登录 %2 需要的不止密码"},
    {R"(Logging in to (.+?) took longer than (\d+) seconds)", "登录 %1 超过 %2 秒"},
    {R"(Login to (.+?) failed: (.+?))", "登录 %1 失败: %2"},
    {R"(The host key of (.+?) has changed: (.+?))", "%1 的主机密钥已改变: %2"},
    {R"x("(.+?)" names no file to keep the copy in)x", "\"%1\" 没有可保存副本的文件名"},
    {R"((.+?) on (.+?) is larger than the (\d+) MiB a download may be(.*))", "%2 上的 %1 大于下载上限 %3 MiB%4"},
    {R"(Cannot create the folder (.+?))", "无法创建文件夹 %1"},
};

} // namespace

QString reason_text(const QString &english, Language language)
{
    if (language == Language::English || english.isEmpty())
        return english;
    static const QList<std::pair<QRegularExpression, QString>> forms = [] {
        QList<std::pair<QRegularExpression, QString>> made;
        for (const Form &form : kForms)
            made.append({QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(form.english)),
                                            QRegularExpression::DotMatchesEverythingOption),
                         QString::fromUtf8(form.chinese)});
        return made;
    }();
    for (const auto &[pattern, chinese] : forms) {
        const QRegularExpressionMatch match = pattern.match(english);
        if (!match.hasMatch())
            continue;
        // Each part once, in one pass: a part holding "%2" stays as it is.
        QString out;
        for (int i = 0; i < chinese.size(); ++i) {
            const QChar c = chinese.at(i);
            if (c == QLatin1Char('%') && i + 1 < chinese.size() && chinese.at(i + 1).isDigit()) {
                out += match.captured(chinese.at(i + 1).digitValue());
                ++i;
            } else {
                out += c;
            }
        }
        return out;
    }
    return english;
}
