#pragma once

// A programming run's link to a scripted board, with no port under it: each frame sent may draw
// an answer, handled as an event of its own once the run lets events run, as from a real line.
// The response boxes follow the answers as a station's display path shows them. The link's waits
// read a clock the test can move on (skip()), so a limit passes at once. Header-only.

#include "programming/runlink.h"
#include "protocol/extractresponse.h"
#include "protocol/frames.h"
#include "protocol/receivebuffer.h"
#include "protocol/responsecodes.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

namespace bl4410 {

class ScriptedLink : public QObject, public RunLink {
public:
    // The text the board sends back for a frame ("!Ba\r"); empty: silence.
    std::function<QByteArray(const QByteArray& frame)> board;
    // A closed link sends nothing, as a station without a port.
    bool open = true;
    // When set, a frame that draws no answer (a silent board, a closed link) moves the link's time
    // past the limit as it goes out: the wait times out at once instead of after the limit.
    bool silenceOutlastsTheLimit = false;

    QList<QByteArray> writes;
    int sendAttempts = 0; // frames the run tried to send, on an open link or not
    QByteArray lastresponse;
    bool stopflag = false;
    ResponseDisplay shown;
    QString hexdir;
    int resets = 0;

    // The link's time: the steady clock plus all a test skipped.
    [[nodiscard]] Clock::time_point now() const { return Clock::now() + m_skipped; }
    // Moves the link's time on, as if `span` had passed while the caller held the event loop.
    void skip(Clock::duration span) { m_skipped += span; }

    // Text from the board, handled at once.
    void deliver(const QByteArray& text)
    {
        m_buffer += text;
        bool more = true;
        while (more) {
            more = holdsCompleteResponse(m_buffer);
            const QByteArray response = ExtractResponse(QByteArray(1, ResponseStart), QByteArray(1, LineEnd), m_buffer);
            if (response.isEmpty())
                continue;
            lastresponse = response;
            shown.received = QStringLiteral("!") + QString::fromLatin1(response) + QStringLiteral("[cr]");
            if (const std::optional<DecodedResponse> decoded = decodeResponse(response)) {
                shown.code = decoded->code;
                shown.colour = decoded->colour;
                shown.explanation = decoded->explanation;
            }
        }
    }

    ResponseWaitResult sendAndWait(const QByteArray& frame, std::chrono::milliseconds limit,
                                   const std::function<bool()>& answered) override
    {
        const auto sendFrame = [&] {
            if (!send(frame) && silenceOutlastsTheLimit)
                skip(limit + std::chrono::milliseconds(1));
        };
        return responseWait(sendFrame, limit, answered, lastresponse, stopflag, [this] { return now(); });
    }
    const QByteArray& lastResponse() const override { return lastresponse; }
    void clearLastResponse() override { lastresponse.clear(); }
    void clearStop() override { stopflag = false; }
    bool linkOpen() const override { return open; }
    void resetResponses() override
    {
        ++resets;
        shown = ResponseDisplay();
        shown.explanation = QStringLiteral("---");
    }
    const ResponseDisplay& display() const override { return shown; }
    QString hexDirectory() const override { return hexdir; }
    void setHexDirectory(const QString& directory) override { hexdir = directory; }

private:
    // Whether the frame went out and drew an answer.
    bool send(const QByteArray& frame)
    {
        ++sendAttempts;
        if (!open)
            return false;
        shown.transmitted = shownFrame(frame);
        writes << frame;
        const QByteArray answer = board ? board(frame) : QByteArray();
        if (answer.isEmpty())
            return false;
        QTimer::singleShot(0, this, [this, answer] {
            if (open)
                deliver(answer);
        });
        return true;
    }

    QByteArray m_buffer;
    Clock::duration m_skipped{};
};

} // namespace bl4410
