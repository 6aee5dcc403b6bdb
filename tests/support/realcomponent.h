#pragma once

// The one rule for a real component a test needs (Xvfb, ser2net, PostgreSQL, headless Chromium,
// the MQTT broker mosquitto):
// the test starts it itself, and where it is not installed the test FAILS with a message naming
// the Debian package (scripts/install-deps.sh installs them), never a skip a CI run could pass
// without notice.
//
//     const QString xvfb = findComponent(Component::Xvfb);
//     QVERIFY2(!xvfb.isEmpty(), qPrintable(missingComponent(Component::Xvfb)));

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace bl4410 {

enum class Component { Xvfb, Ser2net, PostgreSQL, Chromium, Mosquitto };

struct ComponentFacts {
    QString program;     // the executable the test starts
    QString package;     // the Debian package that has it
    QStringList folders; // where to look besides PATH
};

[[nodiscard]] inline ComponentFacts componentFacts(Component component)
{
    switch (component) {
    case Component::Xvfb:
        return {QStringLiteral("Xvfb"), QStringLiteral("xvfb"), {}};
    case Component::Ser2net:
        return {QStringLiteral("ser2net"),
                QStringLiteral("ser2net"),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}};
    case Component::PostgreSQL: {
        // The server's programs live in a folder per major version.
        QStringList folders;
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& version :
             versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
            folders << versions.filePath(version + QStringLiteral("/bin"));
        return {QStringLiteral("postgres"), QStringLiteral("postgresql"), folders};
    }
    case Component::Chromium:
        return {QStringLiteral("chromium"), QStringLiteral("chromium"), {}};
    case Component::Mosquitto:
        return {QStringLiteral("mosquitto"), QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")}};
    }
    return {};
}

// The component's program; empty when it is not installed.
[[nodiscard]] inline QString findComponent(Component component)
{
    const ComponentFacts facts = componentFacts(component);
    QString found = QStandardPaths::findExecutable(facts.program);
    if (found.isEmpty() && !facts.folders.isEmpty())
        found = QStandardPaths::findExecutable(facts.program, facts.folders);
    return found;
}

// What a test that needs the component says when it is missing.
[[nodiscard]] inline QString missingComponent(Component component)
{
    const ComponentFacts facts = componentFacts(component);
    return QStringLiteral("%1 is not installed: install the Debian package %2 (scripts/install-deps.sh does)")
        .arg(facts.program, facts.package);
}

} // namespace bl4410
