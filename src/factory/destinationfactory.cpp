/*
 * Turns a destination spec into the object that delivers records to it, owned by the caller, or
 * into null when a broker URL cannot be parsed.
 */
#include "destinationfactory.h"

#include "factory/recordcfx.h"
#include "factory/recordcommand.h"
#include "factory/recordfolder.h"
#include "factory/recordmqtt.h"

namespace bl4410 {

std::unique_ptr<RecordDestination> makeFactoryDestination(const DestinationSpec& spec, const QString& station)
{
    switch (spec.kind) {
    case DestinationKind::Folder:
        return std::make_unique<RecordFolder>(spec.value);
    case DestinationKind::Command:
        return std::make_unique<RecordCommand>(spec.value);
    case DestinationKind::Mqtt:
        // The parse result may hold no URL, so it is tested before it is dereferenced; the kind
        // goes along because both broker kinds share this parser.
        if (const BrokerUrlParse url = parseBrokerUrl(spec.value, spec.kind); url.url)
            return std::make_unique<RecordMqtt>(*url.url, spec.credentials, station);
        return nullptr;
    case DestinationKind::Cfx:
        if (const BrokerUrlParse url = parseBrokerUrl(spec.value, spec.kind); url.url)
            return std::make_unique<RecordCfx>(*url.url, station);
        return nullptr;
    }
    return nullptr;
}

} // namespace bl4410
