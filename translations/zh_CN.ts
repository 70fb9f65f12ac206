<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CommandBar</name>
    <message>
        <source>command to run on the device, Return to send</source>
        <translation>在设备上执行的命令, 按回车发送</translation>
    </message>
    <message>
        <source>Run script file…</source>
        <translation>运行脚本文件…</translation>
    </message>
    <message>
        <source>Open the last run&apos;s report in the browser</source>
        <translation>在浏览器中打开上次运行的报告</translation>
    </message>
    <message>
        <source>Open report</source>
        <translation>打开报告</translation>
    </message>
    <message>
        <source>Open the folder of the downloaded copies</source>
        <translation>打开下载副本所在的文件夹</translation>
    </message>
    <message>
        <source>Open result folder</source>
        <translation>打开结果文件夹</translation>
    </message>
    <message>
        <source>End the running script on the device</source>
        <translation>结束设备上正在运行的脚本</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Diag Client</source>
        <translation>诊断客户端</translation>
    </message>
    <message>
        <source>Base Info</source>
        <translation>基本信息</translation>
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
        <translation>服务器</translation>
    </message>
    <message>
        <source>Net Security</source>
        <translation>网络安全</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>型号:</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>SN:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>用户名:</translation>
    </message>
    <message>
        <source>product:</source>
        <translation>产品:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口:</translation>
    </message>
    <message>
        <source>web</source>
        <translation>web</translation>
    </message>
    <message>
        <source>Extra Info</source>
        <translation>扩展信息</translation>
    </message>
    <message>
        <source>Remarks:</source>
        <translation>备注:</translation>
    </message>
    <message>
        <source>Customer Name:</source>
        <translation>项目名称:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>办事处:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>邮箱:</translation>
    </message>
    <message>
        <source>Testers:</source>
        <translation>测试人员:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>return</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>退出</translation>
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
        <translation>帮助</translation>
    </message>
    <message>
        <source>Verify report…</source>
        <translation>核对报告…</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
</context>
</TS>
