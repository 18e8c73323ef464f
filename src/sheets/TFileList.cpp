#include "sheets/TFileList.h"

TFileList::~TFileList()
{
    delete objFilter;  // its values are null marks, never freed
    if (objdata) {
        // Every row resolved adds its own TGetData, so each entry's value is released exactly once.
        for (int i = 0; i < objdata->Count(); ++i)
            delete objdata->Values(i);
        delete objdata;
    }
}
