// The summary module's entry points (SummaryModule.h): what vorka-batch loads for --summary.

#include "summary/SummaryModule.h"
#include "summary/TSummaryChart.h"

#include <QApplication>

extern "C" {

__attribute__((visibility("default"))) QCoreApplication* vorka_summary_make_application(int& argc,
                                                                                        char** argv)
{
    // Nothing is ever shown: without a display the picture is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
}

__attribute__((visibility("default"))) bool
vorka_summary_save_png(const TNumberTally& tally, const QString& title, const QString& path, QString& error)
{
    return TSummaryChart::SavePng(tally, title, path, error);
}

} // extern "C"

// The types must match what the program looks up.
static_assert(std::is_same_v<decltype(&vorka_summary_make_application), SummaryModule::TMakeApplication>);
static_assert(std::is_same_v<decltype(&vorka_summary_save_png), SummaryModule::TSavePng>);
