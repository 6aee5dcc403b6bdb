#pragma once

#include "production/recorddestination.h"

#include <optional>

namespace bl4410 {

// `record_folder = DIR`: each record as a file of its own, DIR/<record id>.json, holding the record
// line exactly as the production log does. It is written under a hidden temporary name, synced and
// then renamed, so a program watching the folder only ever sees whole files; a second delivery of
// a record replaces its file with the same content. A folder that is not there, is a link or
// another kind of file, or cannot be written keeps the record waiting, named in the reason.
class RecordFolder final : public RecordDestination {
public:
    explicit RecordFolder(QString folder);

    [[nodiscard]] Delivery deliver(const QByteArray& record) override;
    // Each file written, synced and renamed in turn; the folder synced once for all of them.
    [[nodiscard]] Batch deliverAll(const QList<QByteArray>& records) override;

private:
    // One record's file in the open folder `dir`; why not, when it is not there.
    static std::optional<QString> writeFile(int dir, const QByteArray& record, const QString& shown);

    QString m_folder;
};

} // namespace bl4410
