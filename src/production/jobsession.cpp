#include "jobsession.h"

#include "production/recordednumbers.h"
#include "production/serialjournal.h"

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

QString JobSession::summary()
{
    QString text = QStringLiteral("%1, firmware %2, SHA-256 %3...")
                       .arg(job.name, QFileInfo(job.firmware).fileName(),
                            QString::fromLatin1(job.firmwareSha256.left(HashPrefixLength)));
    if (job.serial) {
        const std::optional<SerialNumber> next = store->nextNumber();
        text += QStringLiteral(", next number %1, %2 left")
                    .arg(next ? serialText(*next) : QStringLiteral("none"), serialText(store->counts().left));
    }
    return text;
}

LabelCheck checkLabel(JobSession& session, const QString& label)
{
    if (!session.job.labelMatches(label))
        return {LabelVerdict::WrongPattern,
                QStringLiteral("Label %1 does not match the job's pattern %2: scan again")
                    .arg(label, session.job.labelPattern)};
    if (session.store->labelPassed(label))
        return {LabelVerdict::AlreadyPassed,
                QStringLiteral("Label %1 has already passed for job %2.\r\n\r\nProgram this board again?")
                    .arg(label, session.job.name)};
    return {};
}

LabelReadiness judgeLabel(JobSession& session, LabelPlace& place, bool againAllowed)
{
    const QString label = place.label();
    if (label.isEmpty()) {
        if (!session.job.labelRequired)
            return LabelReadiness::Go;
        place.showLabelNotice(ScanLabelText, false);
        return LabelReadiness::WaitForScan;
    }
    if (againAllowed)
        return LabelReadiness::Go;
    const LabelCheck check = checkLabel(session, label);
    switch (check.verdict) {
    case LabelVerdict::Accepted:
        return LabelReadiness::Go;
    case LabelVerdict::WrongPattern:
        place.clearLabel();
        place.showLabelNotice(check.text, true);
        return LabelReadiness::Refused;
    case LabelVerdict::AlreadyPassed:
        if (place.askProgramAgain(check.text))
            return LabelReadiness::GoAgain;
        place.clearLabel();
        place.showLabelNotice(QStringLiteral("not programmed: label %1 already passed").arg(label), true);
        return LabelReadiness::Refused;
    }
    return LabelReadiness::Refused;
}

JobSessionOpen openJobSession(const QString& path, const QString& configLog)
{
    JobSessionOpen opened;
    JobLoad load = loadJob(path);
    if (!load.job) {
        opened.problems = load.problems;
        return opened;
    }
    auto session = std::make_shared<JobSession>();
    session->job = std::move(*load.job);
    session->firmware = loadJobFirmware(session->job);
    if (!session->firmware.refusal.isEmpty()) {
        opened.problems << session->firmware.refusal;
        return opened;
    }
    session->store = openSerialStore(session->job);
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
