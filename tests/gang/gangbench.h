#pragma once

// The production window on the bench: simulated boards on ports COM1, COM2, ... of a port map
// that points only at paths the test owns, a hex file in the test's own folder, and a settings
// file there too.

#include "gang/gangwindow.h"
#include "support/heximage.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace bl4410 {

class GangBench {
public:
    // One board per entry, each with its own extra simulator options, on COM1, COM2, ...
    [[nodiscard]] bool startBoards(const QList<QStringList>& boardOptions)
    {
        for (const QStringList& options : boardOptions) {
            auto board = std::make_unique<SimulatorProcess>(
                QStringList{QStringLiteral("--start"), QStringLiteral("app")} + options);
            if (!board->start())
                return false;
            m_boards.push_back(std::move(board));
        }
        return true;
    }
    // A board that is not there yet: its port maps to the link it will make once started.
    SimulatorProcess& laterBoard(int number)
    {
        m_later = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("app")});
        m_laterNumber = number;
        return *m_later;
    }

    [[nodiscard]] SimulatorProcess& board(int slot) { return *m_boards.at(slot - 1); }
    [[nodiscard]] QString dir() const { return m_dir.path(); }

    [[nodiscard]] AppConfig config() const
    {
        QMap<int, QString> mapped;
        for (std::size_t i = 0; i < m_boards.size(); ++i)
            mapped.insert(static_cast<int>(i) + 1, m_boards.at(i)->devicePath());
        if (m_later)
            mapped.insert(m_laterNumber, m_later->linkPath());
        AppConfig config;
        config.portMap = testports::isolatedMap(m_dir.path(), mapped);
        config.productionLog = productionLog;
        return config;
    }

    [[nodiscard]] GangWindowOptions options() const
    {
        GangWindowOptions options;
        options.config = config();
        options.settingsPath = QDir(m_dir.path()).filePath(QStringLiteral("bl4410-gang.ini"));
        options.placesPath = QDir(m_dir.path()).filePath(QStringLiteral("window-places.ini"));
        options.autoPollMs = 100;
        return options;
    }

    // The file every board gets.
    [[nodiscard]] QString writeFile(const QList<QByteArray>& lines, const QString& name = QStringLiteral("board.hex"))
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        return hex::writeLines(path, lines) ? path : QString();
    }

    // A window with the file loaded and slot n on COMn for every board.
    std::unique_ptr<GangWindow> open(const QString& file)
    {
        auto window = std::make_unique<GangWindow>(options());
        window->loadFile(file);
        for (int slot = 1; slot <= static_cast<int>(m_boards.size()); ++slot)
            window->setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
        window->show();
        return window;
    }

    QString productionLog;

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<SimulatorProcess>> m_boards;
    std::unique_ptr<SimulatorProcess> m_later;
    int m_laterNumber = 0;
};

template <typename T> T* slotControl(GangWindow& window, int slot, const char* what)
{
    return window.findChild<T*>(QStringLiteral("slot%1%2").arg(slot).arg(QLatin1String(what)));
}

// The board's memory holds exactly the data of `lines`.
inline bool imageEquals(const QString& imagePath, const QList<QByteArray>& lines)
{
    const std::optional<hex::Memory> image = hex::readImage(imagePath);
    const std::optional<hex::Memory> expected = hex::memoryOf(lines);
    return image && expected && *image == *expected;
}

// The firmware and a job pinning it, in the bench's folder; the job's records go to prod.log there.
inline QString writeJob(GangBench& bench, const QList<QByteArray>& firmware, const QByteArray& keys)
{
    const QString path = bench.writeFile(firmware, QStringLiteral("app.hex"));
    QFile hex(path);
    if (!hex.open(QIODevice::ReadOnly))
        return {};
    const QByteArray sha = QCryptographicHash::hash(hex.readAll(), QCryptographicHash::Sha256).toHex();
    const QString job = QDir(bench.dir()).filePath(QStringLiteral("line.bl4410job"));
    QFile file(job);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("firmware = app.hex\nfirmware_sha256 = " + sha + "\nproduction_log = prod.log\n" + keys);
    return job;
}

// The records of the job's production log, in their order.
inline QList<QJsonObject> jobRecords(const GangBench& bench)
{
    QFile log(QDir(bench.dir()).filePath(QStringLiteral("prod.log")));
    QList<QJsonObject> list;
    if (!log.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    }
    return list;
}

} // namespace bl4410
