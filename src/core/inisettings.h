#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace bl4410 {

// Settings kept as `key=value` lines of an INI file (the layout QSettings writes), read and
// written only as a regular file in its own folder: a link, FIFO, device or folder on the path is
// refused and left alone, and the settings keep their defaults. The file is read once without
// waiting on anything, and each save replaces it atomically.
class IniSettings {
public:
    explicit IniSettings(QString path = {});

    // Reads the file; a missing file is no refusal and leaves every value at its default.
    void load();
    // Why the file is not used ("it is a FIFO (named pipe), not a regular file", ...); none when it is.
    [[nodiscard]] const std::optional<QString>& refusal() const { return m_refusal; }

    [[nodiscard]] QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
    void setValue(const QString& key, const QVariant& value);

    // Writes the values when they differ from the file's; a refused file is never written.
    [[nodiscard]] std::optional<Failure> save();

private:
    QString m_path;
    QVariantMap m_values;
    QByteArray m_saved; // the file's text as last read or written
    std::optional<QString> m_refusal;
};

} // namespace bl4410
