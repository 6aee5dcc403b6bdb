/*
 * Puts the text of a failure alert together; for example, code 5 gives "Error Code:  5" with two
 * spaces, -5 just one.
 */
#include "alerttext.h"

namespace bl4410 {

QString FailureAlertText(const Failure& failure, const QString& text)
{
    static const QString paragraph = QStringLiteral("\r\n\r\n");
    const QString code =
        failure.code < 0 ? QString::number(failure.code) : QLatin1Char(' ') + QString::number(failure.code);
    return QStringLiteral("Error Code: ") + code + paragraph + failure.description + paragraph + text;
}

} // namespace bl4410
