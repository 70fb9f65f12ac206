#pragma once

// The page's style sheet: the same on screen and on paper (A4 or Letter,
// whichever the printer has: size auto), the tables fitted to the width of
// the window or the sheet. The footer of each printed sheet is added where
// the page is made (report_footer_style).
inline constexpr const char kReportStyle[] = R"css(
@page { size: auto; margin: 14mm 12mm 16mm; }
* { box-sizing: border-box; }
html { font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Microsoft YaHei", "Segoe UI", "DejaVu Sans", sans-serif;
       font-size: 10.5pt; color: #1a1a1a; background: #fff; }
body { margin: 20px 24px; }
h1 { font-size: 18pt; margin: 0; }
p.name { font-size: 12pt; color: #444; margin: 2pt 0 12pt; overflow-wrap: anywhere; }
table { border-collapse: collapse; width: 100%; }
table.facts th, table.facts td { text-align: left; vertical-align: top; padding: 3pt 6pt; border-bottom: 1px solid #ddd; }
table.facts th { width: 28%; font-weight: 600; color: #333; }
table.facts td { overflow-wrap: anywhere; }
section.device { margin-top: 16pt; }
h2 { font-size: 13pt; margin: 0 0 3pt; padding-bottom: 2pt; border-bottom: 2px solid #333; overflow-wrap: anywhere; }
p.device { margin: 0 0 5pt; color: #444; }
p.unreached { margin: 0 0 5pt; color: #8a1111; font-weight: 600; overflow-wrap: anywhere; }
table.scripts { table-layout: fixed; font-size: 9pt; }
table.scripts th, table.scripts td { border: 1px solid #bbb; padding: 3pt 4pt; vertical-align: top; text-align: left;
                                     overflow-wrap: anywhere; word-break: break-word; }
table.scripts thead th { background: #eee; font-weight: 600; font-size: 8.5pt; overflow-wrap: normal; word-break: normal; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
table.scripts td.num { text-align: right; font-variant-numeric: tabular-nums; overflow-wrap: normal; word-break: normal; }
td.line { font-family: "DejaVu Sans Mono", Consolas, "Courier New", monospace; font-size: 8pt; }
div.reason { margin-top: 2pt; color: #444; font-size: 8pt; overflow-wrap: anywhere; }
.digest { font-family: "DejaVu Sans Mono", Consolas, "Courier New", monospace; font-size: 8pt; overflow-wrap: anywhere;
          word-break: break-all; color: #333; }
p.overall { font-size: 14pt; margin: 4pt 0 8pt; }
p.overall strong { padding: 1pt 8pt; border: 2px solid; border-radius: 4pt; -webkit-print-color-adjust: exact;
                   print-color-adjust: exact; }
p.overall.pass strong { color: #135e1c; background: #e3f4e4; }
p.overall.fail strong { color: #8a1111; background: #fde5e5; }
p.mismatch { margin: 3pt 0 6pt; padding: 3pt 6pt; color: #8a1111; background: #fde5e5; border-left: 4px solid #8a1111;
             overflow-wrap: anywhere; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
table.facts.device { margin-bottom: 6pt; font-size: 9pt; }
section.failures, section.matrix { margin-top: 14pt; }
table.failures td { overflow-wrap: anywhere; }
table.matrix { table-layout: auto; }
table.matrix td, table.matrix th { text-align: center; }
table.matrix td:first-child { text-align: left; white-space: nowrap; }
p.none { color: #135e1c; font-weight: 600; }
h3 { font-size: 11pt; margin: 10pt 0 3pt; }
div.tail { margin: 4pt 0; break-inside: avoid; page-break-inside: avoid; }
div.tailname { font-weight: 600; font-size: 9pt; overflow-wrap: anywhere; }
div.tail pre { margin: 2pt 0 0; padding: 4pt 6pt; background: #f6f6f6; border: 1px solid #ddd; font-size: 8pt;
               white-space: pre-wrap; overflow-wrap: anywhere; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
td.file { font-size: 8pt; }
td, th { unicode-bidi: isolate; }
.v { display: inline-block; padding: 0 5pt; border: 1px solid; border-radius: 3pt; font-weight: 600; white-space: nowrap;
     -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.v.pass { color: #135e1c; background: #e3f4e4; border-color: #9ccc9f; }
.v.pass-marginal { color: #6b4a00; background: #fff4d6; border-color: #e0c172; }
.v.fail { color: #8a1111; background: #fde5e5; border-color: #e09b9b; }
.v.error { color: #7a3b00; background: #ffedd9; border-color: #e3b27d; }
.v.timed-out { color: #6b2c7a; background: #f5e6f8; border-color: #c9a0d3; }
.v.stopped { color: #3d3d3d; background: #ececec; border-color: #b5b5b5; }
.v.not-run { color: #666; background: #fafafa; border-color: #ccc; }
table.measurements { table-layout: fixed; font-size: 8.5pt; margin-top: 6pt; }
table.measurements caption { text-align: left; font-weight: 600; padding: 2pt 0; overflow-wrap: anywhere; }
table.measurements th, table.measurements td { border: 1px solid #bbb; padding: 2pt 4pt; text-align: left;
                                               vertical-align: top; overflow-wrap: anywhere; }
table.measurements thead th { background: #eee; font-weight: 600; }
table.measurements td.num { text-align: right; font-variant-numeric: tabular-nums; }
tr.fail td { background: #fde5e5; }
tr.marginal td { background: #fff4d6; }
.m { font-weight: 600; white-space: nowrap; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.m.pass { color: #135e1c; }
.m.marginal { color: #6b4a00; }
.m.fail { color: #8a1111; }
.m.none { color: #666; }
tr.fail td, tr.marginal td { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
p.dropped { margin: 2pt 0; color: #444; font-size: 8pt; }
span.total { color: #444; white-space: nowrap; }
a { color: #0b4fa0; }
@media print { body { margin: 0; } a { color: inherit; } }
)css";
