#pragma once

#include <QString>

// The language saved in the deployment's language folder ("config" holds
// "zh_CN" or "EN"), or the system's locale name when nothing is saved yet.
// Both programs of a deployment speak the language chosen in the window.
QString saved_language_choice(const QString &languageFolder);

// Chinese is the saved choice "zh_CN"; anything else is English.
bool language_choice_is_english(const QString &choice);
