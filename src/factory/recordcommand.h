#pragma once

#include "production/recorddestination.h"

#include <atomic>
#include <chrono>

namespace bl4410 {

// `record_command = PROGRAM`: the program runs once per record, without a shell, in a process
// group of its own, with the record line on its standard input and the record's main facts in its
// environment (BL4410_RECORD_ID, BL4410_RESULT, BL4410_PASSED 1/0, BL4410_SERIAL, BL4410_LABEL,
// BL4410_STATION, BL4410_PLACE, BL4410_JOB). Exit status 0 means delivered. Any other status, a
// signal, or the time limit passing (the group is killed) keeps the record waiting, with the first
// line of the program's standard error as the reason. Its standard output goes nowhere and only
// the first line of standard error is kept, so a flood of output costs no memory.
class RecordCommand final : public RecordDestination {
public:
    static constexpr std::chrono::milliseconds DefaultLimit{30000};

    explicit RecordCommand(QString program, std::chrono::milliseconds limit = DefaultLimit);

    [[nodiscard]] Delivery deliver(const QByteArray& record) override;
    void cancel() override { m_cancelled = true; }

private:
    QString m_program;
    std::chrono::milliseconds m_limit;
    std::atomic<bool> m_cancelled{false};
};

} // namespace bl4410
