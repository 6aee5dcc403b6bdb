#pragma once

#include "programming/responsewait.h"
#include "protocol/responsecodes.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace bl4410 {

// What the response boxes, the transmit box and the receive box show.
struct ResponseDisplay {
    QString code = QStringLiteral("-");
    Rgb colour = ClearedWhite;
    QString explanation = QStringLiteral("-");
    QString transmitted;
    QString received;
};

// What a programming run needs of the station that owns the port: its send routine and the wait
// on the answer, the last response, the stop flag, the response boxes and the folder of the last
// hex file. The station keeps all of that state; the run only asks.
class RunLink {
public:
    virtual ~RunLink() = default;

    // Sends the frame through the send routine and waits as responseWait does: until `answered`
    // holds, `limit` passes (counted from before the send) or the stop flag is set.
    [[nodiscard]] virtual ResponseWaitResult sendAndWait(const QByteArray& frame, std::chrono::milliseconds limit,
                                                         const std::function<bool()>& answered) = 0;
    // The payload of the last response handled ("Ba"); empty when none came since the send.
    [[nodiscard]] virtual const QByteArray& lastResponse() const = 0;
    virtual void clearLastResponse() = 0;
    virtual void clearStop() = 0;
    // Whether a port is open, so that frames can go out at all.
    [[nodiscard]] virtual bool linkOpen() const = 0;
    // reset_responses: the response boxes back to their cleared state.
    virtual void resetResponses() = 0;
    [[nodiscard]] virtual const ResponseDisplay& display() const = 0;
    // The port as the operator knows it ("COM8", a URL); empty when none was opened.
    [[nodiscard]] virtual QString portName() const { return {}; }
    // When the open port was last lost under the station (its line failed); none since it opened.
    [[nodiscard]] virtual std::optional<Clock::time_point> portLostAt() const { return std::nullopt; }
    [[nodiscard]] virtual QString hexDirectory() const = 0;
    virtual void setHexDirectory(const QString& directory) = 0;
};

} // namespace bl4410
