#pragma once

#include "summary/SummaryModule.h"

#include <QString>

// The summary module (summary/SummaryModule.h), loaded from the program folder only when a run draws
// its summary. It stays loaded until the program ends: the application it makes lives as long.
class TSummaryModule {
public:
    // False when the module is missing or lacks an entry point; Reason() then tells why.
    bool Load();
    // Whether Load was tried and failed.
    bool Failed() const { return !path_.isEmpty() && !savePng_; }
    // Why Load failed, in the language of the translations installed when asked: a failed load leaves
    // the program a plain application, which installs them only after the load.
    QString Reason() const;

    SummaryModule::TMakeApplication MakeApplication() const { return makeApplication_; }
    SummaryModule::TSavePng SavePng() const { return savePng_; }

private:
    QString path_;
    QString loaderError_; // the system's reason; empty when the file loaded but is not the module
    SummaryModule::TMakeApplication makeApplication_ = nullptr;
    SummaryModule::TSavePng savePng_ = nullptr;
};
