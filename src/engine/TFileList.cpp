#include "engine/TFileList.h"

TFileList::~TFileList()
{
    delete objFilter; // its values are null marks, never freed
    if (objdata) {
        // Every row resolved adds its own TGetData, so each entry's value is released exactly once:
        // those made in the result blocks go with the blocks, any other is deleted here.
        for (int i = 0; i < objdata->Count(); ++i) {
            if (!results_.Holds(objdata->Values(i)))
                delete objdata->Values(i);
        }
        delete objdata;
    }
}
