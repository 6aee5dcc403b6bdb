#pragma once

// A quiet station view for benchmarks: it answers the file choice with one file and prints every
// alert, so a run that fails says why.

#include "core/dialogresult.h"
#include "serial/quietstationview.h"

#include <cstdio>

namespace bl4410 {

class BenchView final : public QuietStationView {
public:
    explicit BenchView(DialogResult result)
        : m_result(std::move(result))
    {
    }
    bool alert(const QString& title, const QString&, int, const Failure& f) override
    {
        std::fprintf(stderr, "alert: %s %s\n", qPrintable(title), qPrintable(f.description));
        return false;
    }
    DialogResult chooseHexFile(const QString&) override { return m_result; }

private:
    DialogResult m_result;
};

} // namespace bl4410
