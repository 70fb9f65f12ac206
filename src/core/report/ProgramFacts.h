#pragma once

#include "report/RunReport.h"

#include <QString>

// The facts of the program itself that every report carries: its version,
// the computer it ran on, and the SHA-256 of the deployment.ini at
// `settingsPath`, whose digests the scripts were checked against.
void add_program_facts(RunReport &report, const QString &settingsPath);
