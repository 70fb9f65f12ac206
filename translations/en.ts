<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CommandBar</name>
    <message>
        <source>command to run on the device, Return to send</source>
        <translation>command to run on the device, Return to send</translation>
    </message>
    <message>
        <source>Run script file…</source>
        <translation>Run script file…</translation>
    </message>
    <message>
        <source>Open the last run&apos;s report in the browser</source>
        <translation>Open the last run&apos;s report in the browser</translation>
    </message>
    <message>
        <source>Open report</source>
        <translation>Open report</translation>
    </message>
    <message>
        <source>Open the folder of the downloaded copies</source>
        <translation>Open the folder of the downloaded copies</translation>
    </message>
    <message>
        <source>Open result folder</source>
        <translation>Open result folder</translation>
    </message>
    <message>
        <source>End the running script on the device</source>
        <translation>End the running script on the device</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Diag Client</source>
        <translation>Diag Client</translation>
    </message>
    <message>
        <source>Base Info</source>
        <translation>Base Info</translation>
    </message>
    <message>
        <source>root/admin</source>
        <translation>root/admin</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Net Security</source>
        <translation>Net Security</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>SN:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Username:</translation>
    </message>
    <message>
        <source>product:</source>
        <translation>product:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>web</source>
        <translation>web</translation>
    </message>
    <message>
        <source>Extra Info</source>
        <translation>Extra Info</translation>
    </message>
    <message>
        <source>Remarks:</source>
        <translation>Remarks:</translation>
    </message>
    <message>
        <source>Customer Name:</source>
        <translation>Customer Name:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Region:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>Email:</translation>
    </message>
    <message>
        <source>Testers:</source>
        <translation>Testers:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>menu</source>
        <translation>menu</translation>
    </message>
    <message>
        <source>language</source>
        <translation>language</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>toolBar</translation>
    </message>
    <message>
        <source>return</source>
        <translation>return</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>exit</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>help</source>
        <translation>help</translation>
    </message>
    <message>
        <source>Verify report…</source>
        <translation>Verify report…</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
</context>
</TS>
