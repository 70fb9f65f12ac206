#include "FormChecks.h"

#include "deployment/Job.h"
#include "remote/DeviceAddress.h"
#include "remote/RunInfo.h"

#include <QStringList>

FormCheck checkRunForm(const RunForm &form)
{
    const auto refuse = [](const QString &english, const QString &chinese) { return FormRefusal{english, chinese}; };

    CheckedForm checked;
    checked.ip = form.ip.trimmed();
    // The mask leaves its dots in an address that was never typed, or typed only in part.
    if (checked.ip.split(QLatin1Char('.')).contains(QString()))
        return refuse(QStringLiteral("IP cannot be empty"), QStringLiteral("IP不能为空"));
    if (!is_device_address(checked.ip))
        return refuse(QStringLiteral("IP must be four numbers from 0 to 255, such as 192.168.1.10"),
                      QStringLiteral("IP必须是0到255之间的四个数字, 例如 192.168.1.10"));

    checked.port = form.port.trimmed();
    if (checked.port.isEmpty())
        return refuse(QStringLiteral("Port cannot be empty"), QStringLiteral("端口不能为空"));
    const std::optional<int> port = port_number(checked.port);
    if (!port)
        return refuse(QStringLiteral("Port must be a whole number from 1 to 65535"),
                      QStringLiteral("端口必须是1到65535之间的整数"));
    checked.portNumber = *port;

    checked.sn = form.sn.trimmed();
    if (checked.sn.isEmpty())
        return refuse(QStringLiteral("SN cannot be empty"), QStringLiteral("SN码不能为空"));

    checked.user = form.user.trimmed();
    if (checked.user.isEmpty())
        return refuse(QStringLiteral("Username can not be empty"), QStringLiteral("用户名不能为空"));
    checked.password = form.password.trimmed();
    if (checked.password.isEmpty())
        return refuse(QStringLiteral("Password can not be empty"), QStringLiteral("密码不能为空"));
    checked.model = form.model;
    checked.mark = form.mark.trimmed();
    if (checked.mark.isEmpty())
        checked.mark = QStringLiteral("NULL");

    checked.customer = form.customer.trimmed();
    if (checked.customer.isEmpty())
        return refuse(QStringLiteral("Customer name can not be empty"), QStringLiteral("项目名不能为空"));
    checked.region = form.region.trimmed();
    if (checked.region.isEmpty())
        return refuse(QStringLiteral("Region can not be empty"), QStringLiteral("办事处不能为空"));
    checked.email = form.email.trimmed();
    if (checked.email.isEmpty())
        return refuse(QStringLiteral("Email can not be empty"), QStringLiteral("邮箱不能为空"));
    checked.testers = form.testers.trimmed();
    if (checked.testers.isEmpty())
        return refuse(QStringLiteral("Test user can not be empty"), QStringLiteral("测试人员不能为空"));

    RunField unencodable = RunField::None;
    const std::optional<QString> information =
        build_run_information(RunFields{checked.model, checked.sn, checked.mark, checked.customer, checked.region,
                                        checked.testers, checked.email},
                              &unencodable);
    if (!information) {
        QString english = QStringLiteral("Remarks");
        QString chinese = QStringLiteral("备注");
        if (unencodable == RunField::Customer) {
            english = QStringLiteral("Customer name");
            chinese = QStringLiteral("项目名");
        } else if (unencodable == RunField::Region) {
            english = QStringLiteral("Region");
            chinese = QStringLiteral("办事处");
        } else if (unencodable == RunField::Testers) {
            english = QStringLiteral("Test user");
            chinese = QStringLiteral("测试人员");
        }
        return refuse(QStringLiteral("%1 contains characters that cannot be sent (not in GBK)").arg(english),
                      QStringLiteral("%1包含无法发送的字符(GBK不支持)").arg(chinese));
    }
    checked.runInformation = *information;
    return checked;
}
