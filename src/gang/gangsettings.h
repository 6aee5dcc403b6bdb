#pragma once

#include "core/inisettings.h"
#include "programming/programmingrun.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace bl4410 {

// How many slots the production window offers, and how many at first.
inline constexpr int GangMaxSlots = 16;
inline constexpr int GangDefaultSlots = 8;

struct GangRunKind {
    const char* name;  // as bl4410-gang.ini keeps it
    const char* label; // as the run kind list shows it
    WriteRun run;
};
// The run every slot makes, in the order the window offers them.
inline constexpr GangRunKind GangRunKinds[] = {
    {"App Write", "App Write (entry, erase, transfer)", WriteRun::WithEntry},
    {"Boot Write", "Boot Write (erase, transfer)", WriteRun::WithoutEntry},
};

// What the production window remembers between sessions.
struct GangSetup {
    int slotCount = GangDefaultSlots;
    QStringList ports; // slot 1 first; an empty name: no port
    int runKind = 0;   // index into GangRunKinds
    QString file;
    QString job; // the production job open when the window closed
    bool autoMode = false;
};

// bl4410-gang.ini: the production window's settings, per user.
class GangSettings {
public:
    // Empty: bl4410-gang.ini in the per-user configuration folder.
    explicit GangSettings(const QString& path = QString());

    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] const std::optional<QString>& refusal() const { return m_file.refusal(); }
    // A link, FIFO, device or folder in the file's place is left alone; the defaults serve.
    [[nodiscard]] GangSetup load();
    // Does nothing when the file's place was refused; settings not kept are no reason to stop
    // production.
    void save(const GangSetup& setup);

private:
    QString m_path;
    IniSettings m_file;
};

} // namespace bl4410
