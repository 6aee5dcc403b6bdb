#pragma once

#include "programming/runview.h"

namespace bl4410 {

// The run's part of a view that shows nothing and answers every question with "no" (no file
// chosen, alerts refused), over RunView or a view built on it. A rejected line does not end a
// transfer.
template <class View> class QuietRunViewOf : public View {
public:
    bool runWithErrorsChecked() const override { return true; }
    void showStatistics(const RunStatistics&) override {}
    void showErrorList(const QString&) override {}
    void showFileName(const QString&) override {}
    void showTransferProgress(int, int, std::optional<double>) override {}
    void setProgrammingEnabled(bool) override {}
    void beep() override {}
    bool alert(const QString&, const QString&, int, const Failure&) override { return false; }
    DialogResult chooseHexFile(const QString&) override { return {}; }
};

using QuietRunView = QuietRunViewOf<RunView>;

} // namespace bl4410
