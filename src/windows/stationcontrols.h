#pragma once

#include "programming/runstatistics.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace bl4410 {

class PortListCombo;
class VerdictLabel;

// The controls both operator windows carry, made with their designed names, fonts, initial texts
// and accessible names. Each window lays them out in its own way.
class StationControls {
public:
    // The controls become children of `parent`.
    explicit StationControls(QWidget* parent);

    // Response displays.
    QLineEdit* responsecode = nullptr;
    QLineEdit* responsedecode = nullptr;
    QLineEdit* txbufferbox = nullptr;
    QLineEdit* rxbufferbox = nullptr;

    // Programming.
    QLineEdit* codefilename = nullptr;
    QLineEdit* blockswritten = nullptr;
    QLineEdit* highrompointers = nullptr;
    QLineEdit* highromblocks = nullptr;
    QLineEdit* eofrecords = nullptr;
    QLineEdit* commentlines = nullptr;
    QLineEdit* dataerrors = nullptr;
    QLineEdit* programtime = nullptr;
    QCheckBox* runwitherrors = nullptr;
    QCheckBox* showprogress = nullptr;
    // Captions of the statistics boxes and check boxes, `Label2(0)` to `Label2(8)`.
    std::array<QLabel*, 9> Label2{};
    QPlainTextEdit* errorlist = nullptr;
    QProgressBar* progress = nullptr;
    // How the last run ended, in words and colour.
    VerdictLabel* verdict = nullptr;

    // The serial port.
    PortListCombo* portselect = nullptr;
    // Caption of the port list: on Linux assistive technology names a combo box by its label.
    QLabel* portlabel = nullptr;
    // Why a port that exists is missing from the list; hidden while there is nothing to say.
    QLabel* porthint = nullptr;

    // The counter boxes and their captions; a box is named after its counter.
    struct Counter {
        RunCounter counter;
        QLineEdit* StationControls::*box;
        int label; // index into Label2
    };
    static const std::array<Counter, 6> Counters;
    // Label2 indexes: the counters, the program time and the two check boxes.
    static constexpr int BlocksLabel = 0;
    static constexpr int CommentsLabel = 1;
    static constexpr int ErrorsLabel = 2;
    static constexpr int ProgramTimeLabel = 3;
    static constexpr int ShowProgressLabel = 4;
    static constexpr int HighRomPointerLabel = 5;
    static constexpr int HighRomBlockLabel = 6;
    static constexpr int EofRecordLabel = 7;
    static constexpr int RunWithErrorsLabel = 8;
};

} // namespace bl4410
