#pragma once

namespace kwa::db {

// Writes the shortest text that reads back as the finite number `value`,
// character for character as std::to_chars(first, last, value) writes it
// (fixed or scientific, whichever is shorter, fixed when both are as long),
// and answers its end. [first, last) holds at least 32 characters.
//
// A number that is a whole count of hundredths, thousandths or ten
// thousandths of at most 15 digits (money, counts) is written without the
// general search for the shortest digits: those are the count's own digits,
// as no other text of at most 15 digits reads back as the same number.
char *shortestNumberText(char *first, char *last, double value);

} // namespace kwa::db
