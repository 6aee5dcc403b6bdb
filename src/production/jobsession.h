#pragma once

#include "production/productionjob.h"
#include "production/serialpatch.h"
#include "production/serialstore.h"

#include <QString>

#include <memory>
#include <optional>

namespace bl4410 {

// A job as its runner holds it open: the job, its firmware checked against the pinned hash, and
// the store its numbers come from. Shared by every slot and port; the store is safe to use from
// several threads.
struct JobSession {
    ProductionJob job;
    JobFirmware firmware;
    std::shared_ptr<SerialStore> store;

    // The bytes `number` puts on a board, and the lines that carry them.
    [[nodiscard]] SerialPatch boardLines(SerialNumber number) const;
};

struct JobSessionOpen {
    std::shared_ptr<JobSession> session;
    QStringList problems; // why the job cannot be run; session is then empty
};

// Reads the job and its firmware and opens its store, refusing at the first thing wrong: a store
// whose journal is damaged, or behind the records of the job's production log and `configLog`
// (bl4410.conf's), or a job of another number space in its folder giving the same numbers to the
// same firmware. `server` makes the store of a job whose numbers come from a line database.
// `station`: the station opening it (bl4410.conf's or --station); empty: the host name.
[[nodiscard]] JobSessionOpen openJobSession(const QString& path, const SerialStoreFactory& server,
                                            const QString& configLog = {}, const QString& station = {});

// The first characters of a hash the windows show.
inline constexpr int HashPrefixLength = 12;

} // namespace bl4410
