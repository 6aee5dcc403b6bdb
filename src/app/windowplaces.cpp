/*
 * Keeps window positions and sizes in an ini file, under keys made of the object name and the kind
 * of value. Saving and restoring both check the file first and do nothing when it is not usable.
 * The stored position is the frame's corner while the stored size excludes the frame, so restoring
 * adds the border to fit the screen and leaves it out of the resize.
 */
#include "windowplaces.h"

#include "app/screenfit.h"
#include "core/programfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace bl4410 {

namespace {

QString key(const QWidget& window, const char* what)
{
    return window.objectName() + QLatin1Char('/') + QLatin1String(what);
}

} // namespace

WindowPlaces::WindowPlaces(QString path)
    : m_path(path.isEmpty() ? defaultPath() : std::move(path))
{
}

QString WindowPlaces::defaultPath()
{
    return QDir(userConfigFolder()).filePath(QStringLiteral("window-places.ini"));
}

bool WindowPlaces::usable() const
{
    const QFileInfo info(m_path);
    // QSettings would read through a link and block on a FIFO; a missing file is made regular.
    if (info.isSymLink())
        return false;
    return !info.exists() || info.isFile();
}

bool WindowPlaces::restore(QWidget& window, bool withSize) const
{
    if (!usable())
        return false;
    const QSettings places(m_path, QSettings::IniFormat);
    const QVariant position = places.value(key(window, "position"));
    if (!position.isValid())
        return false;
    const QSize border = window.frameGeometry().size() - window.geometry().size();
    QSize size = window.size();
    if (withSize) {
        const QSize remembered = places.value(key(window, "size")).toSize();
        // A missing size reads back as invalid and leaves the window's present size.
        if (remembered.isValid())
            size = remembered.expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    }
    const QRect frame(position.toPoint(), size + border);
    const QRect area = availableAreaFor(frame);
    // The minimum is applied last and so wins over a small screen: with 800 available and a border
    // of 16, a width of 1000 becomes 784, or 900 if that is the minimum.
    if (withSize)
        size = size.boundedTo(area.size() - border).expandedTo(window.minimumSize());
    const QRect kept = keptWithin(QRect(frame.topLeft(), size + border), area);
    if (withSize)
        window.resize(size);
    // move() places the frame's corner, the same point that remember() stores.
    window.move(kept.topLeft());
    return true;
}

void WindowPlaces::remember(const QWidget& window, bool withSize) const
{
    if (!usable())
        return;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings places(m_path, QSettings::IniFormat);
    places.setValue(key(window, "position"), window.frameGeometry().topLeft());
    if (withSize)
        places.setValue(key(window, "size"), window.size());
}

} // namespace bl4410
