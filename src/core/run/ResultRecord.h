#pragma once

// The result files that grow by one record per script run.

#include <QByteArray>
#include <QString>

#include <optional>

// One result record in UTF-8: "stdout\n", the output, "stderr\n", the error text. The
// output carries no line break at its end, so "stderr" follows its last character on
// the same line. Every '\n' is written as the platform's line ending, as a text-mode
// file would, so that the files read naturally in the platform's editors.
QByteArray result_record_bytes(const QString &out, const QString &err);

// Appends one record to the result file, creating the file and its folder when they are
// missing. False when the record could not be written whole; *error then names the file
// and gives the system's reason. The record is never written through a link: one at the
// file's name is replaced by a new file, and a folder that is a link refuses the record
// (see open_for_writing()).
bool append_result_record(const QString &path, const QString &out, const QString &err, QString *error);

// append_result_record() on the device's result file in `tmpFolder`; a name that gives
// no file fails the same way as a file that cannot be written. No link from `tmpFolder`
// down, `tmpFolder` included, is followed.
bool append_device_result(const QString &tmpFolder, const QString &host, const QString &resultName,
                          const QString &out, const QString &err, QString *error);
