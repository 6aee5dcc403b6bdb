#pragma once

#include "core/failure.h"
#include "sim/board.h"
#include "sim/pseudoterminal.h"
#include "sim/simoptions.h"

#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

namespace bl4410 {

// The board on its pseudo-terminal: one poll loop that takes bytes in as they would arrive on a line,
// feeds the firmware and sends its answers when they are due, with the faults the options ask for.
class Simulator {
public:
    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens and links the terminal; the device path is then devicePath().
    [[nodiscard]] std::optional<Failure> start();
    [[nodiscard]] QString devicePath() const { return m_terminal.devicePath(); }
    // Serves the host until `stopFd` (a signalfd) is readable or the planned disconnect has happened;
    // then closes the terminal, writes the image and removes the link. Returns the exit status.
    [[nodiscard]] int run(int stopFd);

private:
    using Clock = std::chrono::steady_clock;

    struct Transmission {
        Clock::time_point notBefore;
        QByteArray bytes;
        bool hangUp = false; // the adapter is pulled once everything before it has been read
    };

    void receive(Clock::time_point now);
    void takeInWhatIsOnTheLine();
    void takeFrame(const BoardFrame& frame, Clock::time_point arrival);
    void queueAnswer(const QByteArray& payload, Clock::time_point due);
    // Sends what is due; returns when it next has something to do, if that is a matter of time.
    [[nodiscard]] std::optional<Clock::time_point> transmit(Clock::time_point now);
    void logFrame(const BoardFrame& frame);
    void logLineSettings();
    // Writes the image an end-of-file record asked for once its answer has left and any delay is
    // over; returns when to look again, if that is a matter of time.
    [[nodiscard]] std::optional<Clock::time_point> writeOwedImage(Clock::time_point now);
    void writeImage();
    // Tells whoever reads standard output where the image stands ("image pending N" when the Nth
    // end-of-file record is taken, "image written N" once the memory as of it is in the file).
    static void announce(const char* event, long long count);
    void finish();

    SimOptions m_options;
    Board m_board;
    PseudoTerminal m_terminal;
    std::FILE* m_log = nullptr;
    bool m_logDirty = false;
    // The line settings last seen; the pty starts at the board's own, so only a host's change shows.
    QByteArray m_lineSettings;

    Clock::duration m_byteTime{0}; // one character of 10 bits on the line; zero when unpaced
    Clock::time_point m_lastArrival{};
    Clock::time_point m_lineFreeAt{};
    std::deque<Transmission> m_queue;
    qsizetype m_sent = 0; // of the queue's head
    bool m_writeBlocked = false;
    std::optional<Clock::time_point> m_hangUpSince;
    bool m_hungUp = false;
    bool m_inputClosed = false;

    long long m_transmissionsQueued = 0;
    long long m_transmissionsDone = 0;
    long long m_imagesTaken = 0;
    long long m_imageOwed = 0; // the end-of-file record whose image is still to be written; 0 none
    long long m_imageAfterTransmission = 0;
    Clock::time_point m_imageNotBefore{};

    long long m_frames = 0;
    long long m_answers = 0;
};

} // namespace bl4410
