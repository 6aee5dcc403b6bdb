#include "jobbar.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace bl4410 {

JobBar::JobBar(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_open = new QPushButton(QStringLiteral("Open &job..."), this);
    m_open->setObjectName(QStringLiteral("openjob"));
    m_open->setAccessibleName(QStringLiteral("Open job"));
    m_close = new QPushButton(QStringLiteral("Close job"), this);
    m_close->setObjectName(QStringLiteral("closejob"));
    m_close->setAccessibleName(QStringLiteral("Close job"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("jobtext"));
    m_text->setAccessibleName(QStringLiteral("Production job"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("jobnotice"));
    m_notice->setAccessibleName(QStringLiteral("Production job notice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    layout->addWidget(m_open, 0, 0);
    layout->addWidget(m_text, 0, 1);
    layout->addWidget(m_close, 0, 2);
    layout->addWidget(m_notice, 1, 1, 1, 2);
    layout->setColumnStretch(1, 1);
    connect(m_open, &QPushButton::clicked, this, &JobBar::openClicked);
    connect(m_close, &QPushButton::clicked, this, &JobBar::closeClicked);
    showJob(QString());
}

void JobBar::showJob(const QString& text, const QString& notice)
{
    m_hasJob = !text.isEmpty();
    m_text->setText(m_hasJob ? QStringLiteral("Job %1").arg(text) : QStringLiteral("No job: any file may be chosen"));
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    m_close->setVisible(m_hasJob);
    m_open->setVisible(!m_hasJob);
}

void JobBar::setRunning(bool running)
{
    m_open->setEnabled(!running);
    m_close->setEnabled(!running);
}

} // namespace bl4410
