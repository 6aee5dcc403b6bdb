#pragma once

#include "core/failure.h"

#include <QSerialPort>
#include <QString>

#include <optional>

namespace bl4410 {

// The line settings of an open request, from the text "rate,parity,data,stop" such as
// "115200,n,8,1". Parity letters n, e, o, m, s (either case); data bits 5 to 8; stop bits 1, 1.5
// or 2. Blanks around a field are allowed; anything else malformed is refused.
struct SerialSettings {
    qint32 baudRate = 115200;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    // Code of the failure for a settings text that cannot be parsed.
    static constexpr int MalformedCode = 1002;

    [[nodiscard]] static std::optional<Failure> parse(const QString& text, SerialSettings& settings);
};

} // namespace bl4410
