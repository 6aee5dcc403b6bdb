/*
 * Reports what answers on each port that a scan could open, as text lines or as one JSON object
 * per line. runPorts runs twice: a single job without a port lists the ports, then one job per
 * listed port asks the board. The second list of results is matched to the scan by position, so
 * the jobs must stay in scan order.
 */
#include "cli/command.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace bl4410 {

namespace {

// What the probe found on a port; a port that opened and then failed lost its board under the probe.
QString probeAnswer(const PortResult& result)
{
    // A result without a probe falls back to a default BoardProbe, so there is text to show in
    // that case too.
    if (!result.portFailure)
        return result.probe.value_or(BoardProbe{}).text();
    // The device is filled in once a port opens, so an empty one tells a port that never opened
    // from one lost later.
    return result.device.isEmpty() ? QStringLiteral("does not open") : QStringLiteral("disconnected during the probe");
}

QByteArray probeJson(const PortEntry& entry, const PortResult& result)
{
    // The identity is given only for a board in its application; in other states it is null, so a
    // script need not interpret leftover bytes.
    const BoardProbe probe = result.probe.value_or(BoardProbe{});
    QJsonObject object{
        {QStringLiteral("port"), entry.name},
        {QStringLiteral("device"), entry.devicePath},
        {QStringLiteral("adapter"), entry.description},
        {QStringLiteral("serialNumber"), result.adapter.serialNumber},
        {QStringLiteral("answer"), probeAnswer(result)},
        {QStringLiteral("identity"),
         probe.state == BoardState::Application ? QJsonValue(QString::fromLatin1(probe.identity)) : QJsonValue()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// ports --probe: the scan, then every port that opened asked at once, each on its own thread.
int runProbeCommand(const CommandContext& context)
{
    const CliRequest& request = context.request;
    const AppConfig& config = context.services.config;
    Console& console = context.console;
    // value(0) gives an empty PortResult if no result came back, which then reads as a scan
    // without ports.
    const PortResult scan = runPorts({baseJob(request, config)}, console, false).value(0);
    QList<PortJob> jobs;
    for (const PortEntry& entry : scan.ports) {
        PortJob job = baseJob(request, config);
        job.port = entry.name;
        jobs << job;
    }
    const QList<PortResult> results = runPorts(jobs, console, false);
    // Needs one result per job, in job order; skipping or sorting jobs above would pair a port
    // with another port's answer.
    for (qsizetype i = 0; i < scan.ports.size(); ++i) {
        const PortEntry& entry = scan.ports.at(i);
        const PortResult& result = results.at(i);
        if (request.json) {
            console.out << QString::fromUtf8(probeJson(entry, result));
            continue;
        }
        const QString answer = probeAnswer(result);
        QString line = QStringLiteral("%1  %2  %3").arg(entry.name, -6).arg(entry.devicePath).arg(answer);
        if (!entry.description.isEmpty())
            line += QStringLiteral("  %1").arg(entry.description);
        if (!result.adapter.serialNumber.isEmpty())
            line += QStringLiteral("  serial %1").arg(result.adapter.serialNumber);
        console.out << line << '\n';
    }
    // Plain sentences stay out of the JSON output, which is simply empty when no port opens.
    if (scan.ports.isEmpty() && !request.json)
        console.out << "no port opens\n";
    if (request.all && !request.json) {
        for (const UnopenedPort& unopened : scan.unopened)
            console.out << QStringLiteral("%1  %2  does not open: %3\n")
                               .arg(unopened.port.name, -6)
                               .arg(unopened.port.devicePath, unopened.failure.description);
    }
    console.out.flush();
    // What the boards answered does not affect the exit status.
    return exitCode(ExitStatus::Success);
}

} // namespace bl4410
