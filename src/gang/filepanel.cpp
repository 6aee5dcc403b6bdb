/*
 * Holds one hex file as it was read, with its fingerprint and check result, and decides whether it
 * may be written. Every load takes the same path: the old state is dropped, the file is read,
 * fingerprinted and checked, the labels are redrawn, and then fileLoaded goes out. A check result
 * exists only after a load that succeeded, and both the accept box and fileReady() depend on it.
 * The operator's leave is kept nowhere but in the tick of the accept box.
 */
#include "filepanel.h"

#include "app/enterpress.h"

#include "gang/controlnames.h"
#include "programming/hexfile.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bl4410 {

namespace {

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

FilePanel::FilePanel(std::function<std::optional<QString>()> chooser, QWidget* parent)
    : QWidget(parent)
    , m_chooser(std::move(chooser))
{
    auto* layout = new QGridLayout(this);
    // Laid out as a part of the window, not as a box of its own.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    m_fileEdit = named(new QLineEdit(this), "filepath", "Hex file");
    m_fileEdit->setReadOnly(true);
    fileLabel->setBuddy(m_fileEdit);
    m_chooseButton = named(new QPushButton(QStringLiteral("&Choose..."), this), "choosefile", "Choose hex file");
    pressOnEnter(m_chooseButton);
    m_sizeLabel = named(new QLabel(this), "filesize", "File size");
    m_shaLabel = named(new QLabel(this), "filesha256", "File SHA-256");
    m_shaLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_verdictLabel = named(new QLabel(this), "fileverdict", "File check");
    m_verdictLabel->setWordWrap(true);
    m_acceptBox =
        named(new QCheckBox(QStringLiteral("Acc&ept this faulty file"), this), "acceptfaulty", "Accept faulty file");
    layout->addWidget(fileLabel, 0, 0);
    layout->addWidget(m_fileEdit, 0, 1, 1, 3);
    layout->addWidget(m_chooseButton, 0, 4);
    layout->addWidget(m_sizeLabel, 1, 1);
    layout->addWidget(m_shaLabel, 1, 2, 1, 3);
    layout->addWidget(m_verdictLabel, 2, 1, 1, 3);
    layout->addWidget(m_acceptBox, 2, 4);
    layout->setColumnStretch(2, 1);
    connect(m_chooseButton, &QPushButton::clicked, this, &FilePanel::chooseFile);
    connect(m_acceptBox, &QCheckBox::toggled, this, &FilePanel::readinessChanged);
    showFileVerdict();
}

void FilePanel::chooseFile()
{
    // No value means the choice was cancelled, and the file loaded before stays.
    std::optional<QString> path;
    if (m_chooser) {
        path = m_chooser();
    } else {
        const QString start = m_filePath.isEmpty() ? QString() : QFileInfo(m_filePath).path();
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Hex file"), start,
                                                            QStringLiteral("Hex files (*.hex);;All files (*)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (path)
        loadFile(*path);
}

bool FilePanel::loadFile(const QString& path)
{
    // Made absolute at once, so a later change of the working folder cannot point the path at
    // another file.
    m_filePath = QFileInfo(path).absoluteFilePath();
    // A refused file must not leave the lines or the check of the one before. The check goes
    // before the tick: unticking emits readinessChanged, and a listener that asks fileReady() then
    // gets false.
    m_lines.clear();
    m_check.reset();
    m_fingerprint.reset();
    m_fileFailure.clear();
    m_acceptBox->setChecked(false);
    HexFileContent content = readHexFile(m_filePath);
    if (content.failure) {
        m_fileFailure = content.failure->description;
    } else {
        m_fingerprint = fingerprintFile(m_filePath, content.lines);
        if (!m_fingerprint) {
            m_fileFailure = QStringLiteral("the file changed while it was read");
        } else {
            m_check = checkHexLines(content.lines);
            // Moved only after the fingerprint and the check have used the lines; on a failure
            // m_lines stays empty.
            m_lines = std::move(content.lines);
        }
    }
    showFileVerdict();
    Q_EMIT fileLoaded();
    return m_fileFailure.isEmpty();
}

void FilePanel::showFileVerdict()
{
    m_fileEdit->setText(QDir::toNativeSeparators(m_filePath));
    m_sizeLabel->setText(m_fingerprint ? sizeText(m_fingerprint->size) : QString());
    m_shaLabel->setText(m_fingerprint ? QStringLiteral("SHA-256 %1").arg(QString::fromLatin1(m_fingerprint->sha256))
                                      : QString());
    QString verdict;
    // The order matters: m_check is read only once a path is set and no failure text stands, which
    // is when loadFile() has filled it.
    if (m_filePath.isEmpty())
        verdict = QStringLiteral("No file chosen");
    else if (!m_fileFailure.isEmpty())
        verdict = QStringLiteral("Refused: %1").arg(m_fileFailure);
    else if (m_check->clean())
        verdict = QStringLiteral("Clean: %1 lines, %2 data records").arg(m_check->lines).arg(m_check->dataRecords);
    else {
        const HexLineFault& first = m_check->faults.constFirst();
        verdict = QStringLiteral("Faulty: %1 fault(s); %2%3")
                      .arg(m_check->faults.size())
                      .arg(first.line > 0 ? QStringLiteral("line %1: ").arg(first.line) : QString(), first.reason);
    }
    m_verdictLabel->setText(verdict);
    m_acceptBox->setEnabled(m_check && !m_check->clean());
}

bool FilePanel::fileReady() const
{
    // A tick alone is not enough without a check result. Each load clears the tick, so leave given
    // for one faulty file never carries over to the next.
    return m_check && (m_check->clean() || m_acceptBox->isChecked());
}

void FilePanel::setRunning(bool running)
{
    m_chooseButton->setEnabled(!running);
    // When the runs end, the box comes back only for a faulty file; disabling it keeps its tick,
    // so fileReady() does not change.
    m_acceptBox->setEnabled(m_check && !m_check->clean() && !running);
}

} // namespace bl4410
