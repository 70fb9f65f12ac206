#pragma once

#include "deployment/Job.h"
#include "deployment/Language.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Why a config.json was refused. The window turns it into its "error" box.
struct ConfigError {
    enum class Kind {
        Missing,           // no file at the path
        Unreadable,        // not a regular file (a link, too), or it cannot be opened or read
        TooLarge,          // larger than any configuration can sensibly be
        NotDecodable,      // not valid in the default text encoding
        NotJson,           // not valid JSON
        TopLevelNotObject, // valid JSON, but not an object
        WrongType,         // a known key holds a value of another type or form
        BadPattern,        // a script's fail or pass pattern is no regular expression
        BadLimit,          // a script's limits cannot be used
    };
    Kind kind = Kind::NotJson;
    QString path;
    QString key;      // for WrongType and BadPattern: where, e.g. "login/host" or "execute[1]/file"
    QString expected; // for WrongType: what the key must hold, in English; for BadLimit: why, in English
    QString expected_chinese; // for BadLimit: why, in Chinese
    QString parser;   // for NotJson and BadPattern: the parser's own words
    int line = 0;     // for NotJson and BadLimit
    int column = 0;   // for BadPattern: the characters of the pattern read when the fault was found
    qint64 size = 0;  // for TooLarge
    bool link = false; // for Unreadable: the file is a link, which is never followed

    // The box text in English or Chinese: a first line engineers know, then the
    // file and the fault.
    QString message(Language language) const;
};

// The configuration of one product folder, read from its config.json. The accessors
// hand out the parsed values; keys that are missing give their defaults.
class Config {
public:
    // A config.json is a few KiB; anything near this is not one.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    static std::optional<Config> load(const QString &path, ConfigError *error = nullptr);

    QJsonObject login() const { return _login; }
    QJsonArray execute() const { return _execute; }
    QStringList start() const { return _start; }
    QStringList finish() const { return _finish; }
    QStringList ip_table() const { return _ip_table; }
    QJsonObject dir_config() const { return _dir_config; }
    QStringList model() const { return _model; }
    // The same, typed: what a run takes from it.
    const Job &job() const { return _job; }

private:
    Config() = default;

    QJsonObject _login;
    QJsonArray _execute;
    QStringList _start;
    QStringList _finish;
    QStringList _ip_table;
    QJsonObject _dir_config;
    QStringList _model;
    Job _job;
};
