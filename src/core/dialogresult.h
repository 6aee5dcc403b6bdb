#pragma once

#include <QChar>
#include <QString>

namespace bl4410 {

// Separates the fields of a file dialog's result.
inline constexpr QChar DialogFieldSeparator = QChar(0xFF);

// The file dialog's result for a chosen file: the full path, the directory (the path without the
// file name and the separator in front of it) and the bare name, joined by character 255.
[[nodiscard]] inline QString DialogResult(const QString& path, const QString& name)
{
    const QString directory = path.left(path.size() - name.size() - 1);
    return path + DialogFieldSeparator + directory + DialogFieldSeparator + name;
}

} // namespace bl4410
