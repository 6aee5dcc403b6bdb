#pragma once

#include <QString>

namespace bl4410 {

// The file chosen in the file dialog, as three separate texts: any character may stand in a file
// or folder name, so none can serve to join them. Empty when no file was chosen.
struct DialogResult {
    QString path;      // the full path
    QString directory; // the path without the name and the separator in front of it
    QString name;      // the bare name, with its extension

    [[nodiscard]] bool isEmpty() const { return path.isEmpty(); }
    friend bool operator==(const DialogResult&, const DialogResult&) = default;

    // The result for a chosen file whose bare name the dialog reports as `name`.
    [[nodiscard]] static DialogResult chosen(const QString& path, const QString& name)
    {
        return {path, path.left(path.size() - name.size() - 1), name};
    }
};

} // namespace bl4410
