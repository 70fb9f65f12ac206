#include "TestParts.h"

#include <QMetaMethod>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

// The suite's test functions as QtTest finds them: its private slots without
// parameters, but for the set-up, the clean-up and the data functions.
QStringList testFunctions(const QObject &suite)
{
    static const QStringList notTests{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                      QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList found;
    const QMetaObject *meta = suite.metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || name.endsWith(QLatin1String("_data")) || notTests.contains(name))
            continue;
        found << name;
    }
    return found;
}

} // namespace

int execTestPart(QObject *suite, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString part = qEnvironmentVariable("DIAG_TEST_PART");
    if (part.isEmpty())
        return QTest::qExec(suite, arguments);

    const QRegularExpressionMatch kOfN = QRegularExpression(QStringLiteral("^(\\d+)/(\\d+)$")).match(part);
    const int k = kOfN.captured(1).toInt();
    const int n = kOfN.captured(2).toInt();
    if (!kOfN.hasMatch() || n < 1 || k < 1 || k > n) {
        std::fprintf(stderr, "DIAG_TEST_PART=%s is not <k>/<n> with 1 <= k <= n\n", qPrintable(part));
        return 2;
    }
    const QStringList functions = testFunctions(*suite);
    for (const QString &argument : arguments.mid(1)) {
        if (functions.contains(argument.section(QLatin1Char(':'), 0, 0)))
            return QTest::qExec(suite, arguments);
    }
    if (k > functions.size()) {
        // Named nothing, QtTest would run the whole suite.
        std::fprintf(stderr, "part %d of %d has no test functions: the suite has %d\n", k, n, int(functions.size()));
        return 2;
    }
    for (int i = k - 1; i < functions.size(); i += n)
        arguments << functions.at(i);
    return QTest::qExec(suite, arguments);
}
