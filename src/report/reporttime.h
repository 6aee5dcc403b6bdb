#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

namespace bl4410 {

// A bound of a report's period, as given on the command line: "2026-12-17", "2026-12-17T08:00",
// "2026-12-17 08:00:30", with "Z" or "+01:00" for another zone than the station's. A date alone
// is that day's start, or for an upper bound (`endOfDay`) the next day's start, so "--until
// 2026-12-17" takes in the whole day. UTC milliseconds; none for a text that is not a time.
[[nodiscard]] std::optional<qint64> parseReportTime(const QString& text, const QTimeZone& zone, bool endOfDay);

} // namespace bl4410
