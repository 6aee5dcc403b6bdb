#pragma once

#include <QString>

class QWidget;

namespace bl4410 {

// Where each window stood (and, for a resizable one, how large it was) when it was last closed,
// per user, by the window's object name. Kept apart from bl4410.ini, whose lines have a fixed
// meaning, in a small ini file that is read and written only while it is a regular file: a link,
// FIFO, device or folder in its place is left alone and nothing is remembered.
class WindowPlaces {
public:
    // `path` empty: window-places.ini in the per-user configuration folder.
    explicit WindowPlaces(QString path = {});

    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] const QString& path() const { return m_path; }

    // Puts `window` where it was last closed, within the available area of a screen present now
    // (a screen unplugged or made smaller since brings it back into sight). With `withSize` the
    // size comes back too, no larger than that area. False when nothing is remembered.
    bool restore(QWidget& window, bool withSize) const;
    void remember(const QWidget& window, bool withSize) const;

private:
    [[nodiscard]] bool usable() const;

    QString m_path;
};

} // namespace bl4410
