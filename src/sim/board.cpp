#include "board.h"

#include "protocol/frames.h"
#include "protocol/hexrecord.h"
#include "protocol/responsecodes.h"

namespace bl4410 {

namespace {

// The bootloader's answer to a line that is no record. Its checks run in the order the decoder
// keeps: hex digits only, then the length, where 8 digits are the header alone ("Bz"), then fewer
// bytes than the count announces ("Bu"), more ("Bo"), the checksum ("Bs").
std::optional<BootCode> rejectionOf(const DecodedRecord& decoded)
{
    switch (decoded.fault) {
    case RecordFault::None:
        return std::nullopt;
    case RecordFault::NotHexDigit:
    case RecordFault::OddDigitCount:
        return BootCode::Bf;
    case RecordFault::TooShort:
        return decoded.bytes == RecordOverheadBytes - 1 ? BootCode::Bz : BootCode::Bf;
    case RecordFault::CountAboveData:
        return BootCode::Bu;
    case RecordFault::CountBelowData:
        return BootCode::Bo;
    case RecordFault::Checksum:
        return BootCode::Bs;
    }
    return BootCode::Bf;
}

} // namespace

Board::Board(BoardConfig config)
    : m_config(std::move(config))
    , m_mode(m_config.startMode)
{
    m_payload.reserve(LongestRecordLength + 1);
}

std::optional<BoardFrame> Board::feed(char byte)
{
    if (byte == FrameStart) {
        m_inFrame = true;
        m_payload.clear();
        return std::nullopt;
    }
    if (!m_inFrame)
        return std::nullopt;
    if (byte == LineEnd) {
        m_inFrame = false;
        BoardFrame frame{m_payload, false, std::nullopt, false};
        if (m_mode == BoardMode::Application)
            frame.answer = application(m_payload);
        else
            frame.answer = bootloader(m_payload, frame.programmingComplete);
        return frame;
    }
    m_payload += byte;
    if (m_payload.size() <= LongestRecordLength)
        return std::nullopt;
    // The line buffer is full: the bootloader rejects the line at once, and whatever else the host
    // sends of it is dropped up to its CR or the next "$", since the receiver is out of the frame.
    m_inFrame = false;
    BoardFrame frame{m_payload, true, std::nullopt, false};
    if (m_mode == BoardMode::Bootloader)
        frame.answer = codePayload(BootCode::Bl);
    return frame;
}

std::optional<QByteArray> Board::application(const QByteArray& payload)
{
    if (payload == PingCommand)
        return PingCommand + m_config.identification;
    if (payload == ResetCauseCommand)
        return ResetCauseCommand + m_config.resetCause;
    if (payload == AppResetCommand) {
        restart(BoardMode::Application);
        return std::nullopt;
    }
    if (payload.startsWith(EntryCommand) &&
        payload.mid(qsizetype(sizeof(EntryCommand) - 1)).toUpper() == m_config.entryGuard.toUpper()) {
        restart(BoardMode::Bootloader);
        return codePayload(BootCode::Bb); // the bootloader's greeting after the restart
    }
    return std::nullopt;
}

QByteArray Board::bootloader(const QByteArray& payload, bool& programmingComplete)
{
    if (payload == EraseCommand) {
        m_memory.erase();
        return codePayload(BootCode::Be);
    }
    if (payload == ResetCommand) {
        restart(BoardMode::Bootloader);
        return codePayload(BootCode::Br);
    }
    if (payload == QueryCommand)
        return codePayload(BootCode::Bw);
    if (payload.startsWith(CommentStart))
        return codePayload(BootCode::Bi);
    if (payload.startsWith(RecordStart))
        return record(payload, programmingComplete);
    return codePayload(BootCode::Bf);
}

QByteArray Board::record(const QByteArray& payload, bool& programmingComplete)
{
    const DecodedRecord decoded = decodeRecord(QByteArrayView(payload).sliced(1));
    if (const std::optional<BootCode> rejection = rejectionOf(decoded))
        return codePayload(*rejection);
    const HexRecord& record = decoded.record;
    const auto baseValue = [&record] {
        return record.data.size() == 2 ? std::uint32_t(std::uint8_t(record.data[0])) << 8 | std::uint8_t(record.data[1])
                                       : 0u;
    };

    switch (static_cast<RecordType>(record.type)) {
    case RecordType::Data: {
        const std::uint32_t address = m_addressBase + record.address;
        // The last address is 0xFFFFFFFF; a record reaching past it is no record of this memory.
        if (!record.data.isEmpty() && std::uint32_t(record.data.size() - 1) > 0xFFFFFFFFu - address)
            return codePayload(BootCode::Bf);
        if (address >= m_config.highRomBoundary)
            return codePayload(BootCode::Bh); // configuration words and the like: not ours to write
        if (m_config.badEvery > 0 && ++m_dataRecords % m_config.badEvery == 0)
            return codePayload(BootCode::Bs);
        m_memory.program(address, record.data);
        return codePayload(BootCode::Ba);
    }
    case RecordType::EndOfFile:
        programmingComplete = true;
        return codePayload(BootCode::Bc);
    case RecordType::ExtendedSegmentAddress:
        m_addressBase = baseValue() * 16;
        return codePayload(BootCode::Bx);
    case RecordType::ExtendedLinearAddress:
        m_addressBase = baseValue() << 16;
        return codePayload(BootCode::Bx);
    case RecordType::StartSegmentAddress:
    case RecordType::StartLinearAddress:
        return codePayload(BootCode::Bx);
    }
    return codePayload(BootCode::Bf);
}

void Board::restart(BoardMode mode)
{
    m_mode = mode;
    m_addressBase = 0;
    m_inFrame = false;
}

} // namespace bl4410
