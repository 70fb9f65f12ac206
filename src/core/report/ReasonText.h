#pragma once

// The reasons the run gives (a script's, a device's, a download's) are made
// in English where they arise, and stay so in the JSON's "reason" members
// that programs read. For a reader, the reports and the window show them in
// their language too: a fixed English text, with the parts that came from
// elsewhere (a path, a host, the library's or the device's own words) put
// back as they were, into its Chinese form.

#include "deployment/Language.h"

#include <QString>

// `english` in `language`: as it is in English, or for a text the table
// does not know; else its Chinese form.
QString reason_text(const QString &english, Language language);
