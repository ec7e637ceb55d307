#pragma once

#include <QNetworkInformation>

// Whether the device is on a network, and whether over a cellular link, as
// the system's network information reports it. Safe from any thread; the
// system's answers are followed on the main thread from the first question on.
class DeviceNetwork {
public:
    DeviceNetwork() = delete;

    static bool isConnectedToNetwork();
    static bool isConnectedViaCellular();

    // The two answers for a given state of the network.
    static bool isConnected(QNetworkInformation::Reachability reachability);
    static bool isCellular(QNetworkInformation::Reachability reachability,
                           QNetworkInformation::TransportMedium medium);
};
