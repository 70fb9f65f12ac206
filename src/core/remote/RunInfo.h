#pragma once

// The run information that every remote script of a run receives, and the argument
// text it travels in.

#include <QString>

#include <optional>

// Base64 of the text's GBK bytes laid out as MIME does: standard alphabet, '=' padding,
// a line feed after every 76 output characters and none after the last line. Nothing
// when GBK cannot encode the text (an emoji, say), since the scripts decode GBK and a
// substituted '?' would reach them as if the user had typed it.
std::optional<QString> encode_gbk_mime_base64(const QString &text);

// The form's values as the checks leave them: trimmed, the model untrimmed, and the
// remarks already "NULL" when nothing was typed.
struct RunFields {
    QString model;
    QString sn;
    QString mark;
    QString customer;
    QString region;
    QString testers;
    QString email;
};

// Which field GBK could not encode, so that the error box can name it.
enum class RunField { None, Remarks, Customer, Region, Testers };

// The whole run information, enclosing double quotes included:
// "model::<model>;sn::<sn>;mark::<m>;project::<c>;office::<r>;people::<t>;mail::<email>"
// with remarks, customer, region and testers encoded and the other three as typed.
// Nothing when one of the encoded fields holds a character outside GBK; *failed then
// names the first such field in the order remarks, customer, region, testers (and is
// RunField::None on success).
std::optional<QString> build_run_information(const RunFields &fields, RunField *failed = nullptr);

// "model::<model>;sn::<sn>;", the part the controller already holds before the
// encoded fields are built.
QString run_information_head(const QString &model, const QString &sn);

// The run information as it stands among a script's words: one word in single
// quotes, each ' inside written '\'' and every other byte as it is, line feeds
// included, so that a POSIX shell hands the script exactly the text between the
// enclosing double quotes as one argument. Single quotes, because no multibyte
// encoding a device may run in (GBK, GB18030, Big5) has 0x27 as the second byte
// of a character, while 0x5C, a backslash, is one: inside double quotes the
// backslashes that kept $ and ` from being expanded were taken for halves of
// characters there. A text without enclosing quotes is quoted whole.
QString run_information_for_command_line(const QString &runInformation);

// A script's argument text: the archive password as one word, a blank, the run
// information in its command-line form, a blank and the script's own arguments, which
// are shell words already and go in unchanged (so the text ends in a blank when there
// are none).
QString script_arguments(const QString &archivePassword, const QString &runInformation, const QString &args);
