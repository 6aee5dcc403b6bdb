#pragma once

#include "sim/boardmemory.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace bl4410 {

enum class BoardMode { Application, Bootloader };

struct BoardConfig {
    QByteArray entryGuard = "A5C3";
    BoardMode startMode = BoardMode::Bootloader;
    QByteArray identification = "BL4410-SIM";
    QByteArray resetCause = "01";
    std::uint32_t highRomBoundary = 0x200000;
    int badEvery = 0; // answer "Bs" to every Nth data record that would be programmed; 0 never
};

// One frame the board has taken in, and what it does about it.
struct BoardFrame {
    QByteArray payload;               // as received, without "$" and CR
    bool overLimit = false;           // cut off at the line limit, before any CR
    std::optional<QByteArray> answer; // response payload, without "!" and CR
    bool programmingComplete = false; // the end-of-file record was taken
};

// The firmware of the board, application and bootloader, fed one received byte at a time.
// "$" starts a new frame in every state and CR ends it; bytes outside a frame are ignored.
class Board {
public:
    explicit Board(BoardConfig config = {});

    [[nodiscard]] std::optional<BoardFrame> feed(char byte);

    [[nodiscard]] BoardMode mode() const { return m_mode; }
    [[nodiscard]] const BoardMemory& memory() const { return m_memory; }

private:
    [[nodiscard]] std::optional<QByteArray> application(const QByteArray& payload);
    [[nodiscard]] QByteArray bootloader(const QByteArray& payload, bool& programmingComplete);
    [[nodiscard]] QByteArray record(const QByteArray& payload, bool& programmingComplete);
    void restart(BoardMode mode);

    BoardConfig m_config;
    BoardMode m_mode;
    BoardMemory m_memory;
    QByteArray m_payload;
    bool m_inFrame = false;
    std::uint32_t m_addressBase = 0; // from the last type 02 or 04 record
    int m_dataRecords = 0;           // for badEvery
};

} // namespace bl4410
