#pragma once

#include "deployment/ScriptRecord.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a config.json asks for, typed, as Config::load read and checked it:
// the window and diag-batch take their run from here and read no key of
// their own. Missing keys give their defaults.
struct Job {
    // login: the form's first values, and diag-batch's login on every device.
    QString host;
    QString port_text; // login/port as written: a number or a text
    QString user;
    QString password;

    QStringList hosts; // ip_table: the devices diag-batch runs on, in order

    // dir_config
    QString upload_dir = QStringLiteral("/tmp/");
    QString download_dir;
    QString download_file; // the names to fetch, as written, parted by ","

    QList<ScriptRecord> scripts; // execute
    QStringList start;           // local programs before the first script
    QStringList finish;          // and after the downloads
    QStringList models;          // model: the form's model box

    // The names of download_file, blanks and empty names included; none when
    // it is empty.
    QStringList downloads() const;

    // Reads a checked configuration's keys.
    static Job fromConfig(const QJsonObject &top);
};

// A port as the form or login/port gives it: a whole number from 1 to 65535,
// blanks around it allowed.
std::optional<int> port_number(const QString &text);

// login/port may be given as a number or as a text; the form shows it as text.
QString config_port_text(const QJsonValue &port);
