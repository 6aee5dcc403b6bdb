#pragma once

namespace bl4410 {

// Lets one progress report through per whole percent of a transfer, and always the last line:
// a view that hands progress to another thread or a terminal needs no more, and thousands of
// cross-thread events per second would cost more than the drawing.
class PercentThrottle {
public:
    // True when lines done of line count is worth reporting. A count of 0 or less is the reset
    // before a run: nothing to report, and the next transfer starts afresh.
    [[nodiscard]] bool due(int linesDone, int lineCount)
    {
        if (lineCount <= 0) {
            m_shownPercent = -1;
            return false;
        }
        const int percent = linesDone * 100 / lineCount;
        if (percent == m_shownPercent && linesDone != lineCount)
            return false;
        m_shownPercent = percent;
        return true;
    }

private:
    int m_shownPercent = -1;
};

} // namespace bl4410
