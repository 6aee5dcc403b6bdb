#pragma once

// What a real browser makes of a page: Debian's chromium, headless, networking off, its DOM once
// loaded and its console; and the figures a report page marks in its DOM (data-figure="name").

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace bl4410::testbrowser {

// What Debian's chromium shows of a page: its DOM once loaded, and what it wrote to its console.
struct PageSeen {
    QString dom;
    QStringList console;
    QString problem; // the browser did not run
};

// Headless, networking off (every name but the loopback address resolves to nothing, and every
// connection elsewhere goes to a closed port), with a profile of its own thrown away afterwards;
// the console goes to its log. The loopback address is the served report's.
inline PageSeen openInBrowser(const QString& url)
{
    PageSeen seen;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        seen.problem = QStringLiteral("chromium is not installed: install the Debian package chromium "
                                      "(scripts/install-deps.sh does)");
        return seen;
    }
    QTemporaryDir profile;
    QProcess browser;
    browser.start(chromium,
                  {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                   QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--proxy-server=127.0.0.1:9"),
                   QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
                   QStringLiteral("--disable-background-networking"), QStringLiteral("--no-first-run"),
                   QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"), QStringLiteral("--dump-dom"),
                   url});
    if (!browser.waitForFinished(180000)) {
        browser.kill();
        browser.waitForFinished();
        seen.problem = QStringLiteral("chromium did not finish");
        return seen;
    }
    seen.dom = QString::fromUtf8(browser.readAllStandardOutput());
    for (const QString& line : QString::fromUtf8(browser.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String(":CONSOLE")))
            seen.console << line;
    }
    if (browser.exitCode() != 0 || seen.dom.isEmpty())
        seen.problem = QStringLiteral("chromium ended with %1 and no page").arg(browser.exitCode());
    return seen;
}

// The part of the DOM from `start` to the end of its element `tag`.
inline QString part(const QString& dom, const QString& start, const QString& tag)
{
    const qsizetype from = dom.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype to = dom.indexOf(QStringLiteral("</%1>").arg(tag), from);
    return dom.mid(from, to < 0 ? -1 : to - from);
}

// The text of the first element with data-figure="name" in `text`.
inline QString figure(const QString& text, const QString& name)
{
    const QRegularExpression pattern(
        QStringLiteral("data-figure=\"%1\">([^<]*)<").arg(QRegularExpression::escape(name)));
    return pattern.match(text).captured(1);
}

// A table row of one station or place, by the name the page gives it.
inline QString row(const QString& text, const QString& name)
{
    return part(text, QStringLiteral("<tr data-place=\"%1\">").arg(name), QStringLiteral("tr"));
}

// Starts `program` serving a report (`report ... --serve 0`) and waits for the line that says
// where: the page's address, or an empty one with `why` telling what the program said instead.
inline QUrl startServing(QProcess& server, const QString& program, const QStringList& args, QString* why)
{
    server.start(program, args);
    QDeadlineTimer started(60000);
    while (!server.canReadLine() && server.state() != QProcess::NotRunning && !started.hasExpired())
        server.waitForReadyRead(1000);
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    const QRegularExpressionMatch serving =
        QRegularExpression(QStringLiteral("^serving (http://127\\.0\\.0\\.1:\\d+/) \\(Ctrl-C ends\\)$")).match(line);
    if (!serving.hasMatch()) {
        *why = line + QString::fromUtf8(server.readAllStandardError());
        return {};
    }
    return QUrl(serving.captured(1));
}

} // namespace bl4410::testbrowser
