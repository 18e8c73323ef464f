#pragma once

// vorka-batch draws its summary picture with Qt Widgets and Charts, which a run without --summary never
// needs: linking them would make every run load and relocate them first. The drawing therefore lives in
// a module beside the program (module.cpp in this folder) that vorka-batch loads only for --summary. These
// are the module's file name and its two entry points, looked up by name; both sides are built from
// this tree together, so the C++ types they pass need no stable interface.

#include <QString>

class QCoreApplication;
class TNumberTally;

namespace SummaryModule {

// The module's file in the program folder (ProgramPlaces::ProgramFile).
constexpr const char* kFileName = "vorka-summary.so";

// The application a run that draws needs (a QApplication, drawing offscreen without a display).
using TMakeApplication = QCoreApplication* (*)(int& argc, char** argv);
constexpr const char* kMakeApplication = "vorka_summary_make_application";

// TSummaryChart::SavePng.
using TSavePng = bool (*)(const TNumberTally& tally, const QString& title, const QString& path,
                          QString& error);
constexpr const char* kSavePng = "vorka_summary_save_png";

} // namespace SummaryModule
