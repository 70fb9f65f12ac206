#pragma once

// The local files a run leaves behind: the result files that grow by one record per
// script run, and the copies of downloaded files.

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
// and gives the system's reason.
bool append_result_record(const QString &path, const QString &out, const QString &err, QString *error);

// Where the copy of a downloaded file goes inside the result folder. The name comes from
// the product's configuration and is also a path on the device, so a name that would
// land outside the result folder (absolute, with ".." in it, or with backslashes, which
// Windows reads as separators) keeps only its last component. Nothing when that last
// component is empty, "." or "..": there is no file name to store the copy under.
std::optional<QString> download_copy_path(const QString &resultFolder, const QString &name);

// The result file "<host>_<resultName>" of a device inside the folder `tmpFolder`, under
// the same rule: a host or name that would lead out of the folder keeps only the last
// component of the whole.
std::optional<QString> result_file_path(const QString &tmpFolder, const QString &host,
                                        const QString &resultName);

// append_result_record() on the device's result file in `tmpFolder`; a name that gives
// no file fails the same way as a file that cannot be written.
bool append_device_result(const QString &tmpFolder, const QString &host, const QString &resultName,
                          const QString &out, const QString &err, QString *error);
