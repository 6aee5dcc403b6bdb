#pragma once

// The environment of every program a test starts: the configuration the test suite owns (an empty
// bl4410.conf of the build's, never the developer's nor the one ./run.sh writes beside the
// programs) and the stretched limits (BL4410_TIME_STRETCH), whatever the test was started from.
// A value the test set itself is kept: a test of the configuration's look-up sets BL4410_CONFIG
// to "" (look for the file as users' programs do), a test of a limit sets BL4410_TIME_STRETCH to 1.

#include <QProcessEnvironment>
#include <QString>

namespace bl4410 {

[[nodiscard]] inline QProcessEnvironment
testEnvironment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
#ifdef BL4410_TEST_CONFIG
    if (!environment.contains(QStringLiteral("BL4410_CONFIG")))
        environment.insert(QStringLiteral("BL4410_CONFIG"), QStringLiteral(BL4410_TEST_CONFIG));
#endif
#ifdef BL4410_TEST_TIME_STRETCH
    if (!environment.contains(QStringLiteral("BL4410_TIME_STRETCH")))
        environment.insert(QStringLiteral("BL4410_TIME_STRETCH"), QStringLiteral(BL4410_TEST_TIME_STRETCH));
#endif
    return environment;
}

// The test environment with `name` set to `value`.
[[nodiscard]] inline QProcessEnvironment testEnvironmentWith(const QString& name, const QString& value)
{
    QProcessEnvironment environment = testEnvironment();
    environment.insert(name, value);
    return environment;
}

} // namespace bl4410
