#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl4410 {

// A log file that only ever grows by whole lines, shared by every thread and process that
// appends to it. Each line goes out in one write() on a descriptor opened for appending, so
// lines of several writers never interleave and a crash leaves no half line behind the last
// whole one. Only regular files are taken: a FIFO or a device would block or swallow records.
class AppendLog {
public:
    AppendLog() = default;
    ~AppendLog();
    AppendLog(const AppendLog&) = delete;
    AppendLog& operator=(const AppendLog&) = delete;

    // Creates the file when it does not exist. The failure's description says why, without the path.
    [[nodiscard]] std::optional<Failure> open(const QString& path);
    void close();
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] const QString& path() const { return m_path; }

    // Appends `line` and a line end in one write; with `sync` the data is on the disk when this
    // returns. Safe to call from several threads at once.
    [[nodiscard]] std::optional<Failure> append(const QByteArray& line, bool sync) const;

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace bl4410
