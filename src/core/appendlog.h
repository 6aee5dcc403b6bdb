#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl4410 {

// A log file that only ever grows by whole lines, shared by every thread and process that
// appends to it. Each line is appended on its own: the path is opened for appending, the line goes
// out in one write(), and the file is closed again, so a log that is rotated (renamed) or deleted
// between two lines gets the next line in a new file at its path, never in the old one. Writers
// take the file's lock around their write, so lines of several writers never interleave. A last
// line left without its end (a full disk, a crash of another writer) is ended first: every line
// appended stands on a line of its own. Only regular files are taken: a FIFO or a device would
// block or swallow records.
class AppendLog {
public:
    AppendLog() = default;

    // Checks that the path takes lines (creating the file when it does not exist) and keeps it for
    // append(). The failure's description says why, without the path.
    [[nodiscard]] std::optional<Failure> open(const QString& path);
    void close() { m_path.clear(); }
    [[nodiscard]] bool isOpen() const { return !m_path.isEmpty(); }
    [[nodiscard]] const QString& path() const { return m_path; }

    // Appends `line` and a line end in one write; with `sync` the data is on the disk when this
    // returns. Safe to call from several threads at once.
    [[nodiscard]] std::optional<Failure> append(const QByteArray& line, bool sync) const;

private:
    QString m_path;
};

} // namespace bl4410
