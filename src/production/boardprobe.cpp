/*
 * Tells what answers on a port by at most two questions, the second sent only when the first
 * brought no identity. A silent port therefore costs up to two limits, 400 ms at the default 200.
 */
#include "boardprobe.h"

#include "protocol/frames.h"
#include "protocol/responsecodes.h"

namespace bl4410 {

QString BoardProbe::text() const
{
    switch (state) {
    case BoardState::Application:
        return QStringLiteral("application %1").arg(QString::fromLatin1(identity));
    case BoardState::BootloaderWaiting:
        return QStringLiteral("bootloader waiting");
    case BoardState::NoAnswer:
        break;
    }
    return QStringLiteral("no answer");
}

BoardProbe probeBoard(OperatorStation& station, std::chrono::milliseconds limit)
{
    BoardProbe probe;
    const QByteArray ping(PingCommand);
    const QByteArray pinged = station.ask(frame(ping), limit);
    // The answer repeats the command and the identity follows; the command alone still counts as
    // an application, with an empty identity.
    if (pinged.startsWith(ping)) {
        probe.state = BoardState::Application;
        probe.identity = pinged.mid(ping.size());
        return probe;
    }
    // A bootloader rejects the Ping ("Bf") and stays as it was; an application ignores "?".
    if (station.ask(frame(QByteArray(QueryCommand)), limit) == codePayload(BootCode::Bw))
        probe.state = BoardState::BootloaderWaiting;
    return probe;
}

} // namespace bl4410
