/*
 * Keeps the one program-wide maker of modem diallers and turns dial results into display text.
 */
#include "polling/modem_dialler.h"

IModemDialler::~IModemDialler() = default;

namespace {
TModemDiallerMaker &Maker()
{
    // Built on the first call, so the maker can be set or read even during static initialisation.
    static TModemDiallerMaker maker;
    return maker;
}
} // namespace

QString DialResultText(TDialResult result)
{
    switch (result) {
    case TDialResult::Connected: return QStringLiteral("Connected");
    case TDialResult::Busy: return QStringLiteral("Busy");
    case TDialResult::NoCarrier: return QStringLiteral("No Carrier");
    case TDialResult::NoAnswer: return QStringLiteral("No Answer");
    case TDialResult::NoDialTone: return QStringLiteral("No Dial Tone");
    case TDialResult::Error: return QStringLiteral("Error");
    }
    // Reached only by a value that is none of the enumerators.
    return QString();
}

void SetModemDiallerMaker(TModemDiallerMaker maker)
{
    Maker() = std::move(maker);
}

const TModemDiallerMaker &ModemDiallerMaker()
{
    return Maker();
}
