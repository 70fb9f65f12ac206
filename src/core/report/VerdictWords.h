#pragma once

#include "deployment/Language.h"
#include "report/RunReport.h"

#include <QString>

#include <optional>

// How a verdict is said to a person: the report page's words, which the
// window's pane and diag-batch's console use too, so that one idea has one
// word wherever it is read.

// "pass", "fail", … in English; "通过", "失败", … in Chinese.
QString verdict_label(Verdict verdict, Language language);
// A mark that tells a pass from a fail without colour: ✔ for a pass, ✘ for a
// fail, – for every verdict that says the script did not come to its end.
QString verdict_sign(Verdict verdict);
// How a script that ran to its end ended: "exit 3" or "退出码 3"; a device
// that did not tell its exit status gives "exit status unknown".
QString run_end_text(const std::optional<int> &exitStatus, Language language);
// Why a script did not pass, as one row of a run's recap: the grounds of a
// fail (" (exit 3)"), the reason of any other verdict; empty for a pass.
QString not_passed_reason(const ScriptReport &script, Language language);
