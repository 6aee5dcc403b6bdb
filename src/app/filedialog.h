#pragma once

#include "core/dialogresult.h"
#include "core/failure.h"

#include <QString>

#include <functional>
#include <optional>

namespace bl4410 {

// What the file-open dialog is asked for: its title, the directory it starts in, the initial
// file name and the filter in Qt's notation ("Hex files (*.hex)", pairs joined by ";;").
struct FileChoice {
    QString title;
    QString directory;
    QString fileName;
    QString filter;
};

// Shows the dialog for `choice` and gives the full path chosen, or nothing on Cancel.
using FileChooser = std::function<std::optional<QString>(const FileChoice& choice)>;

// Replaces the file-open dialog (tests choose without a person); an empty chooser restores the
// dialog. Returns the chooser that was in place, empty for the dialog.
FileChooser setFileChooser(FileChooser chooser);

// The dialog's filter text for a short filter such as "Hex files,*.hex", or the failure of a
// pair list whose last description has no pattern.
struct FilterText {
    QString text;
    std::optional<Failure> failure;
};

// "0" or empty stands for "1". A short filter beginning with a number other than 0 (blanks
// skipped) gives "Text Files(*.txt)|*.txt" for 2, else that plus "|All Files(*.*)|*.*". Otherwise
// it is "description,pattern,..." and gives "description(pattern)|pattern|..." for every pair.
[[nodiscard]] FilterText BuildFilter(const QString& filterSpec);

// A filter of "description|pattern|..." pairs in Qt's notation: "description (pattern)" joined by
// ";;". A pattern list "a;b" becomes "a b"; "*.*" becomes "*" so names without a dot match too.
[[nodiscard]] QString QtFilter(const QString& dialogFilter);

// Lets the operator pick a file, starting in `initialDirectory`. Returns the full path, the
// directory (the path without the name and the separator before it; empty for a file in the
// root) and the bare name; or an empty result when no file was chosen. Cancel also empties
// `fileName`. A short filter that cannot be read gives one "File open error" alert.
// The process's current directory is never changed.
[[nodiscard]] DialogResult OpenFileDialog(const QString& title, QString& fileName, const QString& initialDirectory,
                                          const QString& filterSpec);

} // namespace bl4410
