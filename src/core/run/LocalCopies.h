#pragma once

// Where a run's local files go: the copies of downloaded files and the result
// files, named after what the configuration says, but always inside their folder.

#include <QString>

#include <optional>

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
