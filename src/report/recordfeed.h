#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace bl4410 {

// Records that come from elsewhere than the logs (the line database, where the stations send
// theirs), each with the id it is kept under there.
class RecordFeed {
public:
    virtual ~RecordFeed() = default;

    // As the page names where the records came from.
    [[nodiscard]] virtual QString name() const = 0;

    using Take = std::function<void(QByteArrayView id, QByteArrayView body)>;
    // Hands over the records added since the last read, or every record when `fromStart`; a record
    // may come again (its id keeps it once). Why it could not read, if so.
    [[nodiscard]] virtual std::optional<QString> read(bool fromStart, const Take& take) = 0;
};

} // namespace bl4410
