/*
 * Carries a GangSetup to and from the ini file, key by key. Slots are numbered from 1 in the keys
 * and from 0 in the port list, so slot 3 is "slot3/port" and ports.at(2). The run kind is stored
 * by name, so reordering GangRunKinds does not change what a saved file means.
 */
#include "gangsettings.h"

#include "core/programfolders.h"

#include <QDir>

#include <algorithm>

namespace bl4410 {

namespace {

QString portKey(int slot)
{
    return QStringLiteral("slot%1/port").arg(slot);
}

} // namespace

GangSettings::GangSettings(const QString& path)
    : m_path(path.isEmpty() ? QDir(userConfigFolder()).filePath(QStringLiteral("bl4410-gang.ini")) : path)
    , m_file(m_path)
{
}

GangSetup GangSettings::load()
{
    m_file.load();
    GangSetup setup;
    setup.autoMode = m_file.value(QStringLiteral("auto"), false).toBool();
    setup.slotCount = m_file.value(QStringLiteral("slots"), GangDefaultSlots).toInt();
    // Reads all the slots, whatever the saved count, so a hidden slot's port is kept and the list
    // has GangMaxSlots entries.
    for (int slot = 1; slot <= GangMaxSlots; ++slot)
        setup.ports << m_file.value(portKey(slot)).toString();
    const QString kind = m_file.value(QStringLiteral("runKind")).toString();
    // A missing or unknown name matches nothing and leaves runKind at 0.
    for (int i = 0; i < static_cast<int>(std::size(GangRunKinds)); ++i) {
        if (kind == QLatin1String(GangRunKinds[i].name))
            setup.runKind = i;
    }
    setup.file = m_file.value(QStringLiteral("file")).toString();
    setup.job = m_file.value(QStringLiteral("job")).toString();
    return setup;
}

void GangSettings::save(const GangSetup& setup)
{
    if (m_file.refusal())
        return;
    m_file.setValue(QStringLiteral("slots"), setup.slotCount);
    for (int slot = 1; slot <= setup.ports.size(); ++slot)
        m_file.setValue(portKey(slot), setup.ports.at(slot - 1));
    // Keeps the index inside the table: with two kinds, -1 becomes 0 and 5 becomes 1.
    const int kind = std::clamp(setup.runKind, 0, static_cast<int>(std::size(GangRunKinds)) - 1);
    m_file.setValue(QStringLiteral("runKind"), QLatin1String(GangRunKinds[kind].name));
    m_file.setValue(QStringLiteral("file"), setup.file);
    m_file.setValue(QStringLiteral("job"), setup.job);
    m_file.setValue(QStringLiteral("auto"), setup.autoMode);
    (void)m_file.save();
}

} // namespace bl4410
