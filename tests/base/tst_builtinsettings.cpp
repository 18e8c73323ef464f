/*
 * Checks, for each of three built-in settings, that its environment variable has the expected
 * name, that Value gives DefaultValue while the variable is unset and gives the variable's text
 * once it is set.
 */
#include "base/BuiltinSettings.h"

#include <QtTest>

class TestBuiltinSettings : public QObject {
    Q_OBJECT
private slots:
    void environmentOverrides_data();
    void environmentOverrides();
};

void TestBuiltinSettings::environmentOverrides_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("env");
    QTest::newRow("service url") << int(Builtin::ServiceUrl) << "VORKA_SERVICE_URL";
    QTest::newRow("store key") << int(Builtin::StoreKey) << "VORKA_STORE_KEY";
    QTest::newRow("config key") << int(Builtin::ConfigKey) << "VORKA_CONFIG_KEY";
}

void TestBuiltinSettings::environmentOverrides()
{
    QFETCH(int, setting);
    QFETCH(QString, env);
    const auto which = Builtin(setting);
    QCOMPARE(BuiltinSettings::EnvName(which), env);
    // Unsetting first keeps the default check from depending on the runner's own environment; the
    // last unset keeps the override out of later rows.
    qunsetenv(env.toLatin1());
    QCOMPARE(BuiltinSettings::Value(which), BuiltinSettings::DefaultValue(which));
    qputenv(env.toLatin1(), "override");
    QCOMPARE(BuiltinSettings::Value(which), QStringLiteral("override"));
    qunsetenv(env.toLatin1());
}

QTEST_GUILESS_MAIN(TestBuiltinSettings)
#include "tst_builtinsettings.moc"
