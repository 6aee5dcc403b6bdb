/*
 * Turns a text of four comma-separated fields into line settings. parse() splits the text and
 * judges the fields from left to right, the rate by its digits and the other three through
 * lookUp() in the choice tables. The first bad field ends it with a Failure built by malformed().
 * The caller's settings are written only once all four fields have passed, so a refused text
 * leaves them as they were.
 */
#include "serial/serialsettings.h"

#include <QStringList>

#include <array>
#include <limits>

namespace bl4410 {

namespace {

template <typename Value> struct Choice {
    const char* text;
    Value value;
};

constexpr std::array<Choice<QSerialPort::Parity>, 5> Parities{{
    {"n", QSerialPort::NoParity},
    {"e", QSerialPort::EvenParity},
    {"o", QSerialPort::OddParity},
    {"m", QSerialPort::MarkParity},
    {"s", QSerialPort::SpaceParity},
}};

constexpr std::array<Choice<QSerialPort::DataBits>, 4> DataBitChoices{{
    {"5", QSerialPort::Data5},
    {"6", QSerialPort::Data6},
    {"7", QSerialPort::Data7},
    {"8", QSerialPort::Data8},
}};

constexpr std::array<Choice<QSerialPort::StopBits>, 3> StopBitChoices{{
    {"1", QSerialPort::OneStop},
    {"1.5", QSerialPort::OneAndHalfStop},
    {"2", QSerialPort::TwoStop},
}};

// Gives nullopt when no entry matches. The text must come trimmed, as the comparison ignores case
// but not blanks.
template <typename Value, std::size_t N>
std::optional<Value> lookUp(const std::array<Choice<Value>, N>& choices, const QString& text)
{
    for (const Choice<Value>& choice : choices) {
        if (text.compare(QLatin1String(choice.text), Qt::CaseInsensitive) == 0)
            return choice.value;
    }
    return std::nullopt;
}

Failure malformed(const QString& text, const QString& reason)
{
    // Both parts go into one arg() call, so a "%2" typed in the settings text is shown as typed
    // instead of being replaced by the reason.
    return Failure{SerialSettings::MalformedCode,
                   QStringLiteral("Settings \"%1\" are not valid: %2 (expected rate,parity,data,stop such as "
                                  "115200,n,8,1)")
                       .arg(text, reason),
                   FailureKind::SettingsRefused};
}

} // namespace

std::optional<Failure> SerialSettings::parse(const QString& text, SerialSettings& settings)
{
    // Empty parts are kept: "115200,,8,1" has four fields and fails at the parity, while
    // "115200,n,8" fails here with 3.
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        return malformed(text, QStringLiteral("%1 fields instead of 4").arg(fields.size()));

    const QString rateText = fields[0].trimmed();
    bool rateOk = !rateText.isEmpty();
    // toLongLong() alone would accept a sign, as in "+9600", and isDigit() is also true for digits
    // of other scripts, hence the ASCII limit.
    for (const QChar c : rateText)
        rateOk = rateOk && c.isDigit() && c.unicode() < 128;
    // A number too large for 64 bits clears rateOk. The range check below then keeps the value
    // within baudRate's 32 bits, so 2147483648 is refused.
    const qint64 rate = rateOk ? rateText.toLongLong(&rateOk) : 0;
    if (!rateOk || rate <= 0 || rate > std::numeric_limits<qint32>::max())
        return malformed(text, QStringLiteral("the rate must be a positive whole number"));

    const std::optional<QSerialPort::Parity> parity = lookUp(Parities, fields[1].trimmed());
    if (!parity)
        return malformed(text, QStringLiteral("the parity must be one of n, e, o, m, s"));
    const std::optional<QSerialPort::DataBits> dataBits = lookUp(DataBitChoices, fields[2].trimmed());
    if (!dataBits)
        return malformed(text, QStringLiteral("the data bits must be 5, 6, 7 or 8"));
    const std::optional<QSerialPort::StopBits> stopBits = lookUp(StopBitChoices, fields[3].trimmed());
    if (!stopBits)
        return malformed(text, QStringLiteral("the stop bits must be 1, 1.5 or 2"));

    settings.baudRate = static_cast<qint32>(rate);
    settings.parity = *parity;
    settings.dataBits = *dataBits;
    settings.stopBits = *stopBits;
    return std::nullopt;
}

} // namespace bl4410
