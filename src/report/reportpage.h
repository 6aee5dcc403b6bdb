#pragma once

#include "report/linefigures.h"
#include "report/markupwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace bl4410 {

struct PageOptions {
    QDateTime made = QDateTime::currentDateTimeUtc();
    int refreshSeconds = 0; // a live page reloads itself this often; 0: a saved page
};

// The report as one HTML page that needs nothing else: its style inline, its charts inline SVG,
// no script, and a policy that forbids loading anything, so it opens the same from a USB stick on
// a computer with no network. Every chart has its numbers in text beside it.
[[nodiscard]] QByteArray reportPage(const LineReport& report, const PageOptions& options = {});

} // namespace bl4410
