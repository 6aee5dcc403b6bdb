#pragma once

#include "core/appendlog.h"
#include "core/wait.h"
#include "serial/portcontroller.h"

#include <memory>
#include <optional>

namespace bl4410 {

// A port that appends every frame it sends and every response it receives to a transcript, for
// bug reports against a bootloader. Each entry is one line, written whole:
//
//     2026-12-15T10:01:02.345Z      12 ms  received  !0000BL4410-APP-2.1[cr]
//
// wall time (UTC), milliseconds since the first entry, the direction, and the text as the
// transmit and receive boxes show it. Responses are cut out of what arrives the way the station
// cuts them, whether or not the window shows them. Everything else goes to the port beneath.
class TranscriptPortController : public PortController {
    Q_OBJECT
public:
    explicit TranscriptPortController(std::unique_ptr<PortController> port);

    // The transcript file; without one, nothing is written.
    [[nodiscard]] std::optional<Failure> openTranscript(const QString& path);

    [[nodiscard]] std::optional<Failure> open(const QString& name, const QString& settings) override;
    void close() override;
    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> read(QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> postOpen1() override;
    [[nodiscard]] std::optional<Failure> postOpen2() override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] QString devicePath() const override;

private:
    void note(const char* direction, const QString& text);

    std::unique_ptr<PortController> m_port;
    AppendLog m_transcript;
    std::optional<Clock::time_point> m_first;
    QByteArray m_received; // what has arrived of responses not yet complete
};

} // namespace bl4410
