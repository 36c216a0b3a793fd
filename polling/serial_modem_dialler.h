#pragma once

#include "polling/modem_dialler.h"

// The session's modem over the AT-command dialler of the serial layer: the
// maker the program sets at start-up (SetModemDiallerMaker). The modem device
// name is turned into its port through the serial layer's device table.
std::unique_ptr<IModemDialler> MakeSerialModemDialler(const QString &device, kwa::serial::SerialPort &port);

// The dialler's result as the session sees it: its six outcomes, every other
// failure (no response, a bad number, a cancelled dial) as Error.
TDialResult SessionDialResult(int serialResult);
