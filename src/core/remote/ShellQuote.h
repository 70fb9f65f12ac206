#pragma once

#include <QString>

// One POSIX shell word that stands for exactly `text`: single quotes, each ' inside
// written as '\''.
QString shell_single_quote(const QString &text);
