#pragma once

// A report handed over, checked afterwards: is each file of its run (each
// output, each record in its result file, each copy) still the very bytes
// the run wrote?

#include "deployment/Language.h"

#include <QList>
#include <QString>

#include <functional>

struct FileCheck {
    enum class State { Matches, Changed, Missing };
    QString kind; // "output", "record" or "copy"
    QString host;
    QString path; // as the report names it
    State state = State::Missing;
};

struct ReportCheck {
    QString error; // the report itself could not be read; no file was checked
    QList<FileCheck> files;

    // The report was read, and every file it lists matches.
    bool allMatch() const;
};

// Reads the JSON report at `jsonPath` and checks each file it lists, a
// relative path taken from the report's folder. A file that is a link, not
// a regular file, or shorter than its record's end is Missing or Changed,
// never followed.
ReportCheck verify_run_report(const QString &jsonPath);

// One line per file, then the sum, each ending in "\n", in `language`. The
// texts from the report (paths, hosts, the error) go through `shown`, which
// makes them fit for one line where they are shown; by default as they are.
QString report_check_text(const ReportCheck &check, Language language,
                          const std::function<QString(const QString &)> &shown = {});
