#include "adapterinfo.h"

#include "core/networkaddress.h"
#include "core/serialguard.h"
#include "serial/portmap.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace bl4410 {

AdapterInfo adapterInfo(const QString& devicePath)
{
    AdapterInfo adapter;
    // A network port: its URL names it, and no fact of the adapter at the far end is known here.
    if (looksLikeNetworkUrl(devicePath))
        return adapter;
    adapter.description = PortMap().description(devicePath);
    QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        device = devicePath;
    // The system's port list opens every port of some drivers (8250 UARTs, to tell real ones from
    // phantoms); a pseudo-terminal is in no list, and under the test suite's guard none is looked for.
    if (device.startsWith(QLatin1String("/dev/pts/")) || serialDevicesGuarded())
        return adapter;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (info.systemLocation() != device && info.portName() != device)
            continue;
        if (info.hasVendorIdentifier())
            adapter.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            adapter.productId = info.productIdentifier();
        adapter.serialNumber = info.serialNumber();
        break;
    }
    return adapter;
}

} // namespace bl4410
