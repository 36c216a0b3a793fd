#pragma once

class TObject;
class TObjectFile;

// Stores the object as a new row of the file. The file keeps no pointer to
// the object afterwards, whether the insert succeeded or raised.
void InsertObjectRow(TObjectFile &file, const TObject &object);
