#pragma once

#include <string>

class QVariant;

namespace kwa::db {

// Appends a value in the text form a server's COPY takes as input: the
// column's input text with its backslashes, tabs and line ends escaped, and
// \N for an empty value. Values not in their stored form are brought to it
// first (storedForm). Bytes go to a BLOB column in its hex form, to any
// other column as they are.
void appendCopyText(std::string &out, const QVariant &value, bool blobColumn);

} // namespace kwa::db
