#include "jobsession.h"

#include "production/recordednumbers.h"
#include "production/serialjournal.h"
#include "production/serialspace.h"

#include <QDir>
#include <QFileInfo>

namespace bl4410 {

SerialPatch JobSession::boardLines(SerialNumber number) const
{
    const SerialSpec& serial = *job.serial;
    const std::optional<QByteArray> bytes = encodeSerial(serial.format, serial.size, number);
    if (!bytes) {
        SerialPatch refused;
        refused.refusal = QStringLiteral("%1 does not fit in %2 bytes").arg(serialText(number)).arg(serial.size);
        return refused;
    }
    return patchSerial(firmware.lines, serial.address, *bytes, serial.overwrite);
}

JobSessionOpen openJobSession(const QString& path, const SerialStoreFactory& server, const QString& configLog,
                              const QString& station)
{
    JobSessionOpen opened;
    JobLoad load = loadJob(path);
    if (!load.job) {
        opened.problems = load.problems;
        return opened;
    }
    auto session = std::make_shared<JobSession>();
    session->job = std::move(*load.job);
    if (!station.isEmpty())
        session->job.station = station;
    session->firmware = loadJobFirmware(session->job);
    if (!session->firmware.refusal.isEmpty()) {
        opened.problems << session->firmware.refusal;
        return opened;
    }
    // The local store of the job's folder: another job there must not hand the same numbers to the
    // same firmware from a space of its own. (A line database's store asks its server.)
    if (session->job.serialStore.isEmpty()) {
        if (const QString overlap = folderSpaceOverlap(session->job); !overlap.isEmpty()) {
            opened.problems << QStringLiteral("The job's serial store cannot be used: %1.").arg(overlap);
            return opened;
        }
    }
    session->store = openSerialStore(session->job, server);
    if (const std::optional<Failure> failure = session->store->open()) {
        opened.problems << QStringLiteral("The job's serial store cannot be used: %1").arg(failure->description);
        if (failure->code == SerialJournal::DamagedCode && session->job.serialStore.isEmpty())
            opened.problems << QStringLiteral("Run `%1` to rebuild it from the production logs.")
                                   .arg(recoverCommandText(session->job));
        return opened;
    }
    // A journal lost or cut back would hand out again numbers boards already hold.
    const QString behind = journalBehindRecords(session->job, *session->store, jobRecordLogs(session->job, configLog));
    if (!behind.isEmpty()) {
        opened.problems << behind;
        return opened;
    }
    opened.session = std::move(session);
    return opened;
}

} // namespace bl4410
