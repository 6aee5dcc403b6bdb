/*
 * Creates the shared controls as children of one parent widget and leaves their placing to the
 * window. Captions, counters and check boxes are tied together by the Label2 indexes: a box takes
 * its accessible name from its caption and becomes that caption's buddy. The captions therefore
 * have to exist before the boxes that refer to them. Qt's parent ownership deletes the widgets, so
 * this class holds plain pointers and has no cleanup of its own.
 */
#include "stationcontrols.h"

#include "app/designfont.h"
#include "app/verdictlabel.h"
#include "windows/portlistcombo.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace bl4410 {

namespace {

// The order must follow the index constants in the header: "Prog time - S" stands at 3 because
// ProgramTimeLabel is 3. Moving a caption without its constant would mislabel a box.
constexpr std::array<const char*, 9> Label2Captions{
    "Prog'd blocks", "Comments",     "Errors",     "Prog time - S", "Show progress",
    "High ROM Ptr",  "High ROM Blk", "EOF record", "Run w/Errors",
};

enum class Align { Left, Centre };

// The box is read-only to the operator, but the program can still set its text.
QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, const QString& accessibleName, Align align)
{
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessibleName);
    box->setReadOnly(true);
    if (align == Align::Centre)
        box->setAlignment(Qt::AlignCenter);
    return box;
}

// Wide enough for the longest text the box shows, with the frame around it.
void fitWidth(QLineEdit* box, const QString& longest)
{
    const QFontMetrics metrics(box->font());
    // The width is measured once in the font the box has now, so a font of its own must be set
    // before this call. Four average characters are added to the text's width for the frame and
    // margins.
    box->setFixedWidth(metrics.horizontalAdvance(longest) + 4 * metrics.averageCharWidth());
}

} // namespace

// Pairs each run counter with its box and caption by position in RunCounters, so a change of order
// there has to be followed here. The pointers to members let one table serve every StationControls
// object.
const std::array<StationControls::Counter, 6> StationControls::Counters{{
    {RunCounters[0], &StationControls::blockswritten, BlocksLabel},
    {RunCounters[1], &StationControls::highrompointers, HighRomPointerLabel},
    {RunCounters[2], &StationControls::highromblocks, HighRomBlockLabel},
    {RunCounters[3], &StationControls::commentlines, CommentsLabel},
    {RunCounters[4], &StationControls::eofrecords, EofRecordLabel},
    {RunCounters[5], &StationControls::dataerrors, ErrorsLabel},
}};

StationControls::StationControls(QWidget* parent)
{
    responsecode = textBox(parent, "responsecode", QStringLiteral("-"), QStringLiteral("Response code"), Align::Centre);
    responsecode->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 12, true));
    responsecode->setAutoFillBackground(true);
    fitWidth(responsecode, QStringLiteral("WW"));
    responsedecode =
        textBox(parent, "responsedecode", QStringLiteral("-"), QStringLiteral("Response text"), Align::Left);
    responsedecode->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 9.75, false));
    // The code box has the larger font, 12 against 9.75 points, so its height sets the minimum for
    // the text beside it.
    responsedecode->setMinimumHeight(responsecode->sizeHint().height());

    for (int i = 0; i < int(Label2.size()); ++i) {
        Label2[i] = new QLabel(QLatin1String(Label2Captions[i]), parent);
        Label2[i]->setObjectName(QStringLiteral("Label2_%1").arg(i));
    }
    codefilename = textBox(parent, "codefilename", QString(), QStringLiteral("File"), Align::Left);
    progress = new QProgressBar(parent);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setAccessibleName(QStringLiteral("Transfer progress"));
    // A range of 0 to 1 with value 0 shows an empty bar; a range of 0 to 0 would show Qt's moving
    // busy indicator instead. The empty format keeps a percentage from appearing.
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setFormat(QString());
    progress->setAlignment(Qt::AlignCenter);
    verdict = new VerdictLabel(VerdictLabel::Size::Plain, parent);

    for (const Counter& counter : Counters) {
        QLineEdit* box =
            textBox(parent, counter.counter.name, QStringLiteral("0"), Label2[counter.label]->text(), Align::Centre);
        fitWidth(box, QStringLiteral("0000000"));
        Label2[counter.label]->setBuddy(box);
        // Stores the new box in the member the table entry names, for example blockswritten for
        // the first entry.
        this->*counter.box = box;
    }
    programtime =
        textBox(parent, "programtime", QStringLiteral("---"), Label2[ProgramTimeLabel]->text(), Align::Centre);
    // Uses the same seven-digit width as the counters, so the boxes line up in the grid although
    // this one starts with "---".
    fitWidth(programtime, QStringLiteral("0000000"));
    Label2[ProgramTimeLabel]->setBuddy(programtime);

    // The check boxes stand behind their Label2 captions and carry no text of their own.
    auto checkBox = [&](const char* name, int label) {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QLatin1String(name));
        box->setAccessibleName(Label2[label]->text());
        // Both check boxes start checked, so a new window begins with "Run w/Errors" and "Show
        // progress" on.
        box->setChecked(true);
        Label2[label]->setBuddy(box);
        return box;
    };
    runwitherrors = checkBox("runwitherrors", RunWithErrorsLabel);
    showprogress = checkBox("showprogress", ShowProgressLabel);

    errorlist = new QPlainTextEdit(parent);
    errorlist->setObjectName(QStringLiteral("errorlist"));
    errorlist->setAccessibleName(QStringLiteral("Error list"));
    errorlist->setReadOnly(true);
    errorlist->setFont(DesignFont(QStringLiteral("Consolas"), 8.25, false));
    errorlist->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Scroll bars come with entries that need them: an empty list shows none.
    errorlist->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    errorlist->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    portselect = new PortListCombo(parent);
    // The ampersand makes Alt+P the shortcut, which moves the focus to the port list through the
    // buddy set below.
    portlabel = new QLabel(QStringLiteral("&Port"), parent);
    portlabel->setObjectName(QStringLiteral("portlabel"));
    portlabel->setBuddy(portselect);
    porthint = new QLabel(parent);
    porthint->setObjectName(QStringLiteral("porthint"));
    porthint->setWordWrap(true);
    // Lets the operator select and copy the hint with mouse or keyboard.
    porthint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    porthint->hide();

    txbufferbox = textBox(parent, "txbufferbox", QString(), QStringLiteral("Transmitted frame"), Align::Left);
    rxbufferbox = textBox(parent, "rxbufferbox", QString(), QStringLiteral("Received response"), Align::Left);
}

} // namespace bl4410
