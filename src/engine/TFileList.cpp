#include "engine/TFileList.h"

#include <QFileInfo>

TRecordData::TRecordData()
    : texts(std::make_unique<TTextBlocks>()), results_(std::make_unique<TGetDataBlocks>())
{
}

TRecordData::~TRecordData()
{
    ReleaseResults();
}

TRecordData::TRecordData(TRecordData&& other) noexcept
{
    TakeFrom(other);
}

TRecordData& TRecordData::operator=(TRecordData&& other) noexcept
{
    if (this != &other) {
        TRecordData gone(std::move(*this)); // the old rows go before the texts they use
        TakeFrom(other);
    }
    return *this;
}

// Every row resolved adds its own TGetData, so each entry's value is released exactly once: those made
// in the result blocks go with the blocks, any other is deleted here.
void TRecordData::ReleaseResults()
{
    if (!objdata)
        return;
    for (int i = 0; i < objdata->Count(); ++i) {
        if (!results_ || !results_->Holds(objdata->Values(i)))
            delete objdata->Values(i);
    }
    objdata.reset();
}

// Leaves `other` empty, without texts or result blocks: it makes nothing until it is given data again.
void TRecordData::TakeFrom(TRecordData& other) noexcept
{
    texts = std::move(other.texts);
    SLData = std::move(other.SLData);
    other.SLData = QStringList();
    SheetPage = other.SheetPage;
    iCol = other.iCol;
    iMobCol = other.iMobCol;
    bStrictNumbers = other.bStrictNumbers;
    objdata = std::move(other.objdata);
    iResolvedRows = other.iResolvedRows;
    objFilter = std::move(other.objFilter);
    rowFindings = std::move(other.rowFindings);
    results_ = std::move(other.results_);
}

TFileList::TFileList(const QString& path, bool strictNumbers)
    : fileName_(QFileInfo(path).fileName()), filePath_(path)
{
    data_.bStrictNumbers = strictNumbers;
}

TRecordData TFileList::TakeData(bool keepRows)
{
    TRecordData data(std::move(data_));
    if (keepRows)
        data_.SLData = data.SLData;
    data_.bStrictNumbers = data.bStrictNumbers;
    return data;
}

void TFileList::PutData(TRecordData data, TFileState state)
{
    data_ = std::move(data);
    state_ = state;
}
