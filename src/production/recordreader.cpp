#include "recordreader.h"

#include "production/recordfields.h"

#include <QDateTime>

#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace bl4410 {

namespace {

namespace od = simdjson::ondemand;

// Bytes a read asks for: large enough that the system's calls cost nothing beside the parsing.
constexpr qsizetype BlockBytes = 4 << 20;
constexpr qsizetype SmallBlockBytes = 64 << 10;
constexpr qsizetype Padding = qsizetype(simdjson::SIMDJSON_PADDING);

constexpr std::string_view NotJson = "not a JSON object";
constexpr std::string_view NoStart = "no valid start time";
constexpr std::string_view NoResult = "no result";
constexpr std::string_view Overlong = "longer than any record";

bool blank(const char* data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
            return false;
    }
    return true;
}

// Digits at `text[from]`, `count` of them; -1 when one is not a digit.
int digits(std::string_view text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + qint64(dayOfEra) - 719468;
}

bool leapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The programs' own form, "YYYY-MM-DDTHH:MM:SS[.mmm]Z", without Qt's general parser: a month of
// records holds a million of them.
std::optional<qint64> programsTimeMs(std::string_view text)
{
    if ((text.size() != 20 && text.size() != 24) || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text.back() != 'Z')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    int ms = 0;
    if (text.size() == 24) {
        if (text[19] != '.')
            return std::nullopt;
        ms = digits(text, 20, 3);
    }
    static constexpr int MonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > MonthDays[month - 1] ||
        (month == 2 && day == 29 && !leapYear(year)) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || ms < 0)
        return std::nullopt;
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000 + ms;
}

// Text of a string value; empty for null or a value of another kind. False when the JSON is broken.
bool textOf(od::value value, std::string_view& out, bool* isText = nullptr, bool* isNull = nullptr)
{
    od::json_type type;
    if (value.type().get(type))
        return false;
    if (type == od::json_type::string) {
        if (isText)
            *isText = true;
        return !value.get_string().get(out);
    }
    if (type == od::json_type::null && isNull)
        *isNull = true;
    return true;
}

// The keys read, told apart by length first: a record has some thirty keys, most of them passed over.
enum class Key {
    Other,
    Start,
    End,
    Result,
    Id,
    Station,
    Port,
    Window,
    File,
    Sha256,
    SerialState,
    SerialMayHold,
    Label,
    ProgramTime,
    Job,
    Serial,
    ErrorList,
    Refusal,
    RefusalText,
    Event,
    Time
};

struct KeyName {
    std::string_view name;
    Key key;
};

constexpr KeyName KeyNames[] = {
    {RecordField::Start, Key::Start},
    {RecordField::End, Key::End},
    {RecordField::Result, Key::Result},
    {RecordField::Id, Key::Id},
    {RecordField::Station, Key::Station},
    {RecordField::Port, Key::Port},
    {RecordField::Window, Key::Window},
    {RecordField::File, Key::File},
    {RecordField::Sha256, Key::Sha256},
    {RecordField::SerialState, Key::SerialState},
    {RecordField::SerialMayHold, Key::SerialMayHold},
    {RecordField::Label, Key::Label},
    {RecordField::ProgramTime, Key::ProgramTime},
    {RecordField::Job, Key::Job},
    {RecordField::Serial, Key::Serial},
    {RecordField::ErrorList, Key::ErrorList},
    {RecordField::Refusal, Key::Refusal},
    {RecordField::RefusalText, Key::RefusalText},
    {RecordField::Event, Key::Event},
    {RecordField::Time, Key::Time},
};

// Keys of each length, for a key's lookup by its length.
struct KeysByLength {
    static constexpr size_t Longest = 16;
    KeyName names[Longest + 1][4] = {};
    int count[Longest + 1] = {};
    constexpr KeysByLength()
    {
        for (const KeyName& entry : KeyNames)
            names[entry.name.size()][count[entry.name.size()]++] = entry;
    }
};
constexpr KeysByLength Keys;

// A key as the line holds it; one with an escape in it is none of ours.
Key keyOf(od::raw_json_string raw)
{
    const char* text = raw.raw();
    size_t size = 0;
    while (text[size] != '"' && text[size] != '\\') {
        if (++size > KeysByLength::Longest)
            return Key::Other;
    }
    if (text[size] == '\\')
        return Key::Other;
    for (int i = 0; i < Keys.count[size]; ++i) {
        if (std::memcmp(Keys.names[size][i].name.data(), text, size) == 0)
            return Keys.names[size][i].key;
    }
    return Key::Other;
}

} // namespace

class RecordReader::Parser {
public:
    od::parser parser;

    // Fills `line` from the JSON at data (size bytes, capacity readable); false when it is not an
    // object of well-formed JSON in UTF-8.
    bool fields(const char* data, size_t size, size_t capacity, RecordLine& line);

private:
    bool objectField(od::field& field, RecordLine& line);
};

bool RecordReader::Parser::fields(const char* data, size_t size, size_t capacity, RecordLine& line)
{
    // The on-demand parser checks what it reads, not every byte a field it skips holds.
    if (!simdjson::validate_utf8(data, size))
        return false;
    od::document document;
    od::object object;
    if (parser.iterate(data, size, capacity).get(document) || document.get_object().get(object))
        return false;
    for (auto result : object) {
        od::field field;
        if (std::move(result).get(field) || !objectField(field, line))
            return false;
    }
    // Nothing but white space may follow the object: the parser is at the end of what it indexed.
    const char* after = nullptr;
    return document.current_location().get(after) == simdjson::OUT_OF_BOUNDS;
}

bool RecordReader::Parser::objectField(od::field& field, RecordLine& line)
{
    using namespace RecordField;
    const Key key = keyOf(field.key());
    od::value value = field.value();
    if (key == Key::Start)
        return textOf(value, line.start);
    if (key == Key::End)
        return textOf(value, line.end);
    if (key == Key::Result)
        return textOf(value, line.result);
    if (key == Key::Id)
        return textOf(value, line.id);
    if (key == Key::Station)
        return textOf(value, line.station);
    if (key == Key::Port)
        return textOf(value, line.port);
    if (key == Key::Window)
        return textOf(value, line.window);
    if (key == Key::File)
        return textOf(value, line.file, &line.fileIsText);
    if (key == Key::Sha256)
        return textOf(value, line.sha256, nullptr, &line.sha256IsNull);
    if (key == Key::SerialState)
        return textOf(value, line.serialState);
    if (key == Key::Label)
        return textOf(value, line.label);
    if (key == Key::SerialMayHold) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        if (type != od::json_type::boolean)
            return true;
        bool mayHold = true;
        if (value.get_bool().get(mayHold))
            return false;
        line.serialMayHold = mayHold;
        return true;
    }
    if (key == Key::ProgramTime) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        if (type != od::json_type::number)
            return true;
        double seconds = 0;
        if (value.get_double().get(seconds))
            return false;
        line.programTime = seconds;
        return true;
    }
    if (key == Key::Job || key == Key::Serial) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        if (type != od::json_type::object)
            return true;
        od::object inner;
        if (value.get_object().get(inner))
            return false;
        const bool job = key == Key::Job;
        for (auto result : inner) {
            od::field member;
            if (std::move(result).get(member))
                return false;
            const od::raw_json_string name = member.key();
            od::value content = member.value();
            bool ok = true;
            if (job && name == JobName)
                ok = textOf(content, line.job);
            else if (job && name == Sha256)
                ok = textOf(content, line.jobSha256);
            else if (!job && name == SerialNumber)
                ok = textOf(content, line.serialNumber);
            if (!ok)
                return false;
        }
        return true;
    }
    if (key == Key::ErrorList) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        if (type != od::json_type::array)
            return true;
        od::array entries;
        if (value.get_array().get(entries))
            return false;
        for (auto entry : entries) {
            od::value item;
            std::string_view text;
            if (std::move(entry).get(item) || !textOf(item, text))
                return false;
            line.errorList.push_back(text);
        }
        return true;
    }
    if (key == Key::Refusal)
        return textOf(value, line.refusal);
    if (key == Key::RefusalText)
        return textOf(value, line.refusalText);
    if (key == Key::Event)
        return textOf(value, line.event);
    if (key == Key::Time)
        return textOf(value, line.start);
    // A field nothing here reads is passed over by the parser as it goes on.
    return true;
}

std::optional<qint64> recordTimeMs(std::string_view text)
{
    if (const std::optional<qint64> ms = programsTimeMs(text))
        return ms;
    if (text.empty())
        return std::nullopt;
    const QDateTime time =
        QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

RecordReader::RecordReader(qsizetype maxLineBytes)
    : m_parser(std::make_unique<Parser>())
    , m_maxLineBytes(maxLineBytes)
{
}

RecordReader::~RecordReader() = default;
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;

void RecordReader::takeLine(const char* data, qsizetype size, qsizetype capacity, const Take& take)
{
    RecordLine line;
    line.number = m_number++;
    line.text = QByteArrayView(data, size);
    if (blank(data, size)) {
        line.kind = RecordKind::Blank;
        take(line);
        return;
    }
    line.kind = RecordKind::NotRecord;
    if (!m_parser->fields(data, size_t(size), size_t(capacity), line)) {
        RecordLine broken;
        broken.number = line.number;
        broken.text = line.text;
        broken.why = NotJson;
        take(broken);
        return;
    }
    if (!line.event.empty() && line.result.empty()) {
        line.startMs = recordTimeMs(line.start);
        line.kind = RecordKind::Event;
        take(line);
        return;
    }
    line.startMs = recordTimeMs(line.start);
    if (!line.startMs)
        line.why = NoStart;
    else if (line.result.empty())
        line.why = NoResult;
    else
        line.kind = line.result == RecordField::RefusedResult ? RecordKind::Refused : RecordKind::Run;
    if (line.kind == RecordKind::Run)
        line.endMs = recordTimeMs(line.end);
    take(line);
}

void RecordReader::parse(QByteArrayView line, qint64 number, const Take& take)
{
    // The parser reads past a text's end by its padding: the line goes into a padded copy.
    if (m_buffer.size() < m_pending + line.size() + Padding)
        m_buffer.resize(m_pending + line.size() + Padding);
    char* at = m_buffer.data() + m_pending;
    std::memcpy(at, line.data(), size_t(line.size()));
    std::memset(at + line.size(), ' ', size_t(Padding));
    const qint64 kept = std::exchange(m_number, number);
    takeLine(at, line.size(), line.size() + Padding, take);
    m_number = kept;
}

bool RecordReader::read(QIODevice& device, const Take& take)
{
    for (;;) {
        // The buffer holds the pending start of a line, then a new block, then the padding. A file
        // that grew by a little (a live page's refresh) takes no more than it holds.
        qsizetype room = BlockBytes;
        if (!device.isSequential())
            room = qsizetype(std::clamp<qint64>(device.bytesAvailable() + 1, SmallBlockBytes, BlockBytes));
        room = std::max(room, m_pending);
        if (m_buffer.size() < m_pending + room + Padding)
            m_buffer.resize(m_pending + room + Padding);
        char* const buffer = m_buffer.data();
        const qint64 got = device.read(buffer + m_pending, room);
        if (got <= 0) {
            // Between reads a reader holds no more than the line it waits for: a report may follow
            // many logs.
            if (m_buffer.size() > SmallBlockBytes + m_pending + Padding) {
                m_buffer.resize(m_pending + Padding);
                m_buffer.squeeze();
            }
            return got == 0;
        }
        m_bytesRead += got;
        const qsizetype end = m_pending + qsizetype(got);
        std::memset(buffer + end, ' ', size_t(Padding));
        qsizetype from = 0;
        for (;;) {
            const void* found = std::memchr(buffer + from, '\n', size_t(end - from));
            if (!found)
                break;
            const qsizetype stop = static_cast<const char*>(found) - buffer;
            if (m_overlong) {
                RecordLine line;
                line.number = m_number++;
                line.why = Overlong;
                take(line);
                m_overlong = false;
            } else if (stop - from > m_maxLineBytes) {
                RecordLine line;
                line.number = m_number++;
                line.why = Overlong;
                take(line);
            } else {
                // What follows the line in the buffer is readable: the parser's padding is there.
                takeLine(buffer + from, stop - from, end + Padding - from, take);
            }
            from = stop + 1;
        }
        // The line not yet ended moves to the front; past the bound, it is dropped up to its end.
        m_pending = end - from;
        if (m_overlong || m_pending > m_maxLineBytes) {
            m_overlong = true;
            m_pending = 0;
        } else if (from > 0 && m_pending > 0) {
            std::memmove(buffer, buffer + from, size_t(m_pending));
        }
    }
}

void RecordReader::finish(const Take& take)
{
    if (m_overlong) {
        RecordLine line;
        line.number = m_number++;
        line.why = Overlong;
        take(line);
        m_overlong = false;
        return;
    }
    if (m_pending == 0)
        return;
    if (m_buffer.size() < m_pending + Padding)
        m_buffer.resize(m_pending + Padding);
    std::memset(m_buffer.data() + m_pending, ' ', size_t(Padding));
    const qsizetype size = std::exchange(m_pending, 0);
    takeLine(m_buffer.constData(), size, size + Padding, take);
}

} // namespace bl4410
