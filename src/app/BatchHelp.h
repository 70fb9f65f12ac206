#pragma once

#include <QString>

// diag-batch --help: the options and the folder layout, in English or Chinese.
QString batch_help_text(bool english);
