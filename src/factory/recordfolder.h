#pragma once

#include "production/recorddestination.h"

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

private:
    QString m_folder;
};

} // namespace bl4410
