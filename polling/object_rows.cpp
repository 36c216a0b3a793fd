#include "polling/object_rows.h"

#include "core/object_database.h"

void InsertObjectRow(TObjectFile &file, const TObject &object)
{
    file.SetCurrentObject(&object);
    try {
        file.Insert();
    } catch (...) {
        file.SetCurrentObject(nullptr);
        throw;
    }
    file.SetCurrentObject(nullptr);
}
