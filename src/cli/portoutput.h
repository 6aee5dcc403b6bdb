#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace bl4410 {

struct PortResult;
struct HexCheckResult;

// What the command line prints; every text ends with a line end.

// `ports`: one line per port the scan opened; with `all`, then the devices that did not open.
[[nodiscard]] QString portsReport(const PortResult& result, bool all);
// The bl4410.conf that was read (empty: none was found), as the last line of `ports`.
[[nodiscard]] QString configurationLine(const QString& configPath);
// ping, reset-cause, send, reset, entry: the frame, the answer and its decoding as the windows show them.
[[nodiscard]] QString answerReport(const PortResult& result);
// `check` (and a refused `write`): lines, record kinds, faulty lines.
[[nodiscard]] QString checkReport(const QString& path, const HexCheckResult& check);
// write: one short line per port (outcome, counters, program time), then its rejected lines and
// other error-list entries indented below it, at most ten.
[[nodiscard]] QString summaryLine(const PortResult& result);
// write: the last line, the ports counted by verdict and the yield.
[[nodiscard]] QString tallyLine(const QList<PortResult>& results);
// write --json: the same as one compact JSON object.
[[nodiscard]] QByteArray summaryJson(const PortResult& result);

} // namespace bl4410
