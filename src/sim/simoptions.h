#pragma once

#include "sim/board.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace bl4410 {

struct SimOptions {
    QString linkPath;
    BoardConfig board;
    QString imagePath;
    QString logPath;
    std::chrono::milliseconds latency{0};
    std::chrono::milliseconds imageDelay{0}; // the image lands this long after its answer, as on a busy disk
    int baud = 0;                            // 0: bytes move as fast as the pseudo-terminal takes them
    std::optional<int> silentAfter;
    std::optional<int> disconnectAfter;
    int garbageEvery = 0;
    bool split = false;
    bool help = false;
    bool version = false;
};

struct SimOptionsResult {
    std::optional<SimOptions> options;
    QString error; // why the command line was refused
};

// The command line after the program name.
[[nodiscard]] SimOptionsResult parseSimOptions(const QStringList& args);
[[nodiscard]] QString simUsage();

} // namespace bl4410
