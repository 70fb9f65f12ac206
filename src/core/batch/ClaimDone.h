#pragma once

#include <QDir>
#include <QString>

// A job folder's run is over: its claim becomes config.json.remove, replacing
// an older one, so that the next scan leaves the folder alone, and without its
// password. A claim that cannot become it goes back to config.json, as the
// folder was before it was claimed: it is not run again until the program
// restarts, and not reported as abandoned meanwhile. Empty on success, else
// why not.
QString mark_claim_done(const QDir &folder, const QString &claim);
