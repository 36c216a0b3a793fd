#pragma once

#include <QString>

class tEcrPrg;

namespace kwa::db {
class Field;
}

// What a text field of a program table holds, for the import and restore of
// its export and for the send: every character the register's text codec
// sends as one byte that reads back as that character
// (tEcrPrgKwa3000::TextHolds), the control characters a register sends among
// them, so that a text received from the register goes back byte for byte
// and the table takes back its own export. The keyboard's "Title" also holds
// the mark of a cleared title. What the user types is narrower: printable
// characters only (the windows' and the designer's edits).
namespace kwa::prg {

// Why the value of the text field of the program's table cannot be held
// ("The field "Descriptor" cannot hold the character U+0001: ..."); empty
// when it can.
QString TextRefusal(const tEcrPrg *prg, const kwa::db::Field &field);

} // namespace kwa::prg
