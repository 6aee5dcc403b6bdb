/*
 * Detects jobs that could give two boards the same number because their number spaces differ.
 * spaceOverlap compares one pair and returns the refusal text, with spaceText describing each
 * side; folderSpaceOverlap runs it against the job files in the same folder and stops at the first
 * hit. An empty string means no overlap was found.
 */
#include "serialspace.h"

#include "production/serialnumber.h"

#include <QDir>
#include <QFileInfo>

namespace bl4410 {

// Dereferences job.serial, so the caller must have checked that the job has numbers.
QString spaceText(const ProductionJob& job)
{
    return QStringLiteral("the numbers %1 to %2 of space %3 (job %4, %5)")
        .arg(serialText(job.serial->first), serialText(job.serial->last), job.serialSpace,
             QDir::toNativeSeparators(job.path),
             job.serialSpaceNamed ? QStringLiteral("serial_space named") : QStringLiteral("serial_space by default"));
}

QString spaceOverlap(const ProductionJob& job, const ProductionJob& other)
{
    if (!job.serial || !other.serial || job.serialSpace == other.serialSpace)
        return {};
    // One named space is not enough: unless both are named, the comparison goes on.
    if (job.serialSpaceNamed && other.serialSpaceNamed)
        return {};
    if (job.firmwareSha256 != other.firmwareSha256 || job.serial->address != other.serial->address)
        return {};
    // Ranges that meet: a number of one may be a number of the other.
    if (job.serial->first > other.serial->last || other.serial->first > job.serial->last)
        return {};
    return QStringLiteral("%1 meet %2 in the same firmware at %3: two boards would get one number. Give both jobs "
                          "the same serial_space, or name each job's serial_space when the two really reuse numbers")
        .arg(spaceText(job), spaceText(other), addressText(job.serial->address));
}

QString folderSpaceOverlap(const ProductionJob& job)
{
    if (!job.serial)
        return {};
    const QFileInfo self(job.path);
    const QFileInfoList files = self.absoluteDir().entryInfoList({QStringLiteral("*") + QLatin1String(JobSuffix)},
                                                                 QDir::Files | QDir::Readable, QDir::Name);
    // Sorted by file name, so with several overlaps the first name is reported.
    for (const QFileInfo& file : files) {
        if (file.absoluteFilePath() == self.absoluteFilePath())
            continue;
        const JobLoad other = loadJob(file.absoluteFilePath());
        // A job that does not read refuses itself when it is opened; it holds no numbers.
        if (!other.job || !other.job->serialStore.isEmpty())
            continue;
        if (const QString overlap = spaceOverlap(job, *other.job); !overlap.isEmpty())
            return overlap;
    }
    return {};
}

} // namespace bl4410
