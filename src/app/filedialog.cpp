/*
 * Turns a short filter into "description|pattern" text, then into Qt's notation, and asks for a
 * file with it. The asking goes to an installed chooser if there is one, else to HexFileDialog;
 * both receive the same FileChoice and answer with a path or nothing. The installed chooser is
 * state shared by the whole process.
 */
#include "filedialog.h"

#include "app/hexfiledialog.h"
#include "app/showalert.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace bl4410 {

namespace {

FileChooser& installedChooser()
{
    static FileChooser chooser;
    return chooser;
}

std::optional<QString> chooseWithDialog(const FileChoice& choice)
{
    HexFileDialog dialog(choice.title, choice.directory, choice.fileName, choice.filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// The value of the number the short filter begins with: blanks skipped, then an optional
// sign, digits and fraction; 0 when it does not begin with a number.
double leadingNumber(const QString& spec)
{
    static const QRegularExpression number(QStringLiteral("^ *([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const QRegularExpressionMatch match = number.match(spec);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

} // namespace

FileChooser setFileChooser(FileChooser chooser)
{
    // The previous chooser is handed back so that a caller can put it back afterwards.
    return std::exchange(installedChooser(), std::move(chooser));
}

FilterText BuildFilter(const QString& filterSpec)
{
    const QString spec = filterSpec.isEmpty() || filterSpec == QLatin1String("0") ? QStringLiteral("1") : filterSpec;
    const double value = leadingNumber(spec);
    if (value != 0) {
        // The comparison is numeric and looks only at the start of the text, so " +2" and "2.0"
        // count as 2 as well.
        if (value == 2)
            return {QStringLiteral("Text Files(*.txt)|*.txt"), std::nullopt};
        return {QStringLiteral("Text Files(*.txt)|*.txt|All Files(*.*)|*.*"), std::nullopt};
    }
    const QStringList parts = spec.split(QLatin1Char(','));
    // Descriptions and patterns must alternate, so an odd count, as in "Hex files,*.hex,All
    // files", is a failure and yields no text.
    if (parts.size() % 2 != 0) {
        // Reading the pattern of the last description goes past the end of the parts.
        return {QString(), Failure{9, QStringLiteral("Subscript out of range: the file filter \"%1\" has a "
                                                     "description without a pattern")
                                          .arg(filterSpec)}};
    }
    QStringList pairs;
    // "Hex files,*.hex" becomes "Hex files(*.hex)|*.hex".
    for (qsizetype i = 0; i < parts.size(); i += 2)
        pairs << parts[i] + QLatin1Char('(') + parts[i + 1] + QStringLiteral(")|") + parts[i + 1];
    return {pairs.join(QLatin1Char('|')), std::nullopt};
}

QString QtFilter(const QString& dialogFilter)
{
    const QStringList parts = dialogFilter.split(QLatin1Char('|'));
    QStringList filters;
    // A last description without a pattern is dropped, and empty text gives an empty filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString& pattern = parts[i + 1];
        // The description usually repeats its pattern in parentheses; Qt reads the patterns from there.
        const QString shown = QLatin1Char('(') + pattern + QLatin1Char(')');
        // Must compare with the pattern as written, before "*.*" is changed below: "All
        // Files(*.*)|*.*" loses its "(*.*)" here and ends as "All Files (*)", not with two sets of
        // parentheses.
        if (description.endsWith(shown))
            description.chop(shown.size());
        QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        filters << description.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

DialogResult OpenFileDialog(const QString& title, QString& fileName, const QString& initialDirectory,
                            const QString& filterSpec)
{
    const FilterText filter = BuildFilter(filterSpec);
    // This way out leaves fileName as it was, unlike a cancel.
    if (filter.failure) {
        ShowAlert(QStringLiteral("File open error"), QString(), 2, *filter.failure);
        return {};
    }
    const FileChoice choice{title, initialDirectory, fileName, QtFilter(filter.text)};
    const FileChooser& chooser = installedChooser();
    const std::optional<QString> chosen = chooser ? chooser(choice) : chooseWithDialog(choice);
    // An empty path from a chooser counts as a cancel. After a successful choice fileName is not
    // updated; the new name is only in the result.
    if (!chosen || chosen->isEmpty()) {
        fileName.clear();
        return {};
    }
    const QString path = QDir::toNativeSeparators(*chosen);
    const QString name = QFileInfo(*chosen).fileName();
    return DialogResult::chosen(path, name);
}

} // namespace bl4410
