#pragma once

// A fake port whose board answers each written frame: the answer arrives as a separate receive
// event once the writer lets events run, as it would from a real line.

#include "fakeportcontroller.h"

#include <QTimer>

#include <functional>

namespace bl4410 {

class AnsweringPort : public FakePortController {
public:
    // Returns the text the board sends back for a frame (empty: silence).
    std::function<QByteArray(const QByteArray& frame)> board;

    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override
    {
        if (auto failure = FakePortController::write(data))
            return failure;
        if (board) {
            const QByteArray answer = board(data);
            if (!answer.isEmpty())
                QTimer::singleShot(0, this, [this, answer] {
                    if (isOpen())
                        deliver(answer);
                });
        }
        return std::nullopt;
    }
};

} // namespace bl4410
