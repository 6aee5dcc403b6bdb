/*
 * Turns the text of a period's bound into UTC milliseconds. A bare date is tried first; other text
 * must match a fixed date-and-time form, which is rebuilt with a "T" and parsed.
 */
#include "reporttime.h"

#include <QDateTime>
#include <QRegularExpression>

namespace bl4410 {

std::optional<qint64> parseReportTime(const QString& text, const QTimeZone& zone, bool endOfDay)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // QDate can accept a date with a time behind it, so the length sends "2026-12-17 08:00" on to
    // the form below.
    if (day.isValid() && text.size() == 10)
        return QDateTime(endOfDay ? day.addDays(1) : day, QTime(0, 0), zone).toMSecsSinceEpoch();
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?)(Z|[+-]\d{2}:\d{2})?$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString zoneText = match.captured(3);
    const QString iso = match.captured(1) + QLatin1Char('T') + match.captured(2) + zoneText;
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Without a zone the text was parsed as this machine's local time; the same clock reading is
    // taken again in `zone`.
    if (zoneText.isEmpty())
        time = QDateTime(time.date(), time.time(), zone);
    return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt;
}

} // namespace bl4410
