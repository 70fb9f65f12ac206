#pragma once

// What diag-batch tells a person when it is asked to run again what a report
// says did not pass, and cannot or need not: in English or Chinese, each one
// line without its line break, texts from outside shown as visible_text has
// them.

#include "batch/JobRetry.h"

#include <QString>

// The report could not be read: `why` is its reader's message.
QString batch_retry_unreadable_line(const QString &why, bool english);
// The report lies in no job folder's report/ and no folder was named.
QString batch_retry_no_folder_line(const QString &reportPath, bool english);
// Every device of the report passed every script.
QString batch_retry_nothing_line(const QString &reportPath, bool english);
// The job folder has no config.json to run with.
QString batch_retry_no_config_line(const QString &folder, bool english);
// The job folder's config.json is not the one the report was made with.
QString batch_retry_misfit_line(const QString &folder, const RetryMisfit &misfit, bool english);
