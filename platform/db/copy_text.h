#pragma once

#include <cstddef>
#include <string>

class QVariant;

namespace kwa::db {

// Appends a value in the text form a server's COPY takes as input: the
// column's input text with its backslashes, tabs and line ends escaped, and
// \N for an empty value. Values not in their stored form are brought to it
// first (storedForm). Bytes go to a BLOB column in its hex form; texts and
// bytes to any other column in the server's form of text (server_text.h).
void appendCopyText(std::string &out, const QVariant &value, bool blobColumn);

// Appends one row in that form: the values *cells[0] .. *cells[width - 1]
// (blobColumns[c] true for a BLOB column), a tab between two, and the line
// end; each value's bytes are what appendCopyText gives it.
void appendCopyRow(std::string &out, const QVariant *const *cells, const char *blobColumns, size_t width);

} // namespace kwa::db
