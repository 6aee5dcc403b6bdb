#include "hexfile.h"

#include "core/regularfile.h"
#include "programming/hexcheck.h"

#include <algorithm>
#include <iterator>

namespace bl4410 {

QList<QByteArray> splitLines(const QByteArray& content)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype size = content.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && content.at(end) != '\r' && content.at(end) != '\n')
            ++end;
        lines.append(content.mid(pos, end - pos));
        if (end < size && content.at(end) == '\r' && end + 1 < size && content.at(end + 1) == '\n')
            ++end;
        pos = end + 1;
    }
    return lines;
}

bool isBlankLine(const QByteArray& line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

QList<QByteArray> fileLines(const QByteArray& content)
{
    QList<QByteArray> lines = splitLines(content);
    qsizetype end = lines.size();
    while (end > 0 && isBlankLine(lines.at(end - 1)))
        --end;
    // Only behind an end-of-file record: a blank line anywhere else goes out as it always did.
    if (end < lines.size() && end > 0 && checkHexLine(lines.at(end - 1)).kind == HexLineKind::EndOfFile)
        lines.resize(end);
    return lines;
}

namespace {

// The code each kind of refused file carries, as alerts and the command line show it.
struct FileFailureCode {
    FailureKind kind;
    int code;
};
constexpr FileFailureCode FileFailureCodes[] = {
    {FailureKind::FileUnreadable, 1}, {FailureKind::FileEmpty, 2},      {FailureKind::FileNotText, 3},
    {FailureKind::FileTooLong, 4},    {FailureKind::FileNotRegular, 5},
};

HexFileContent refuse(FailureKind kind, const QString& why)
{
    const auto* row = std::find_if(std::begin(FileFailureCodes), std::end(FileFailureCodes),
                                   [kind](const FileFailureCode& r) { return r.kind == kind; });
    return HexFileContent{{}, Failure{row->code, why, kind}};
}

} // namespace

HexFileContent readHexFile(const QString& path)
{
    // A valid file of 10000 lines of the longest record is well under 1 MiB; read a little more
    // than the line limit could need, so a huge file is refused without being loaded whole.
    constexpr qint64 ReadLimit = qint64(MaxHexFileLines + 1) * 1024;
    const RegularFileContent file = readRegularFile(path, ReadLimit);
    if (file.failure == FileReadFailure::TooLarge)
        return refuse(FailureKind::FileTooLong,
                      QStringLiteral("The file is too large for a hex file of at most %1 lines.").arg(MaxHexFileLines));
    if (file.failure) {
        // The reason as a sentence of its own: "It is a FIFO (named pipe), not a regular file."
        const QString sentence = file.reason.left(1).toUpper() + file.reason.mid(1) + QLatin1Char('.');
        return refuse(file.failure == FileReadFailure::NotRegular ? FailureKind::FileNotRegular
                                                                  : FailureKind::FileUnreadable,
                      sentence);
    }
    const QByteArray& content = file.content;
    if (content.isEmpty())
        return refuse(FailureKind::FileEmpty, QStringLiteral("The file is empty."));
    if (content.contains('\0'))
        return refuse(FailureKind::FileNotText, QStringLiteral("The file is not a text file."));
    QList<QByteArray> lines = fileLines(content);
    if (lines.size() > MaxHexFileLines)
        return refuse(FailureKind::FileTooLong,
                      QStringLiteral("The file has more than %1 lines.").arg(MaxHexFileLines));
    return HexFileContent{std::move(lines), std::nullopt};
}

} // namespace bl4410
