#pragma once

#include "summary/SummaryModule.h"

#include <QString>

// The summary module (summary/SummaryModule.h), loaded from the program folder only when a run draws
// its summary. It stays loaded until the program ends: the application it makes lives as long.
class TSummaryModule {
public:
    // False with the reason in `error` when the module is missing or lacks an entry point.
    bool Load(QString& error);

    SummaryModule::TMakeApplication MakeApplication() const { return makeApplication_; }
    SummaryModule::TSavePng SavePng() const { return savePng_; }

private:
    SummaryModule::TMakeApplication makeApplication_ = nullptr;
    SummaryModule::TSavePng savePng_ = nullptr;
};
