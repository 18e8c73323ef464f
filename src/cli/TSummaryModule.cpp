/*
 * Loads the summary module from the program's folder with dlopen and looks up its two entry
 * points, keeping them only if both are present. Reason then turns the recorded failure into a
 * message for the user.
 */
#include "TSummaryModule.h"

#include "base/ProgramPlaces.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

bool TSummaryModule::Load()
{
    // Only the module beside the program, by its full path: never one found on a search path.
    path_ = ProgramPlaces::ProgramFile(QString::fromLatin1(SummaryModule::kFileName));
    // RTLD_NOW resolves every symbol at load time, so a broken module fails here rather than
    // during drawing. RTLD_LOCAL keeps the module's symbols out of later symbol lookups.
    void* handle = dlopen(QFile::encodeName(path_).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaderError_ = QString::fromLocal8Bit(dlerror());
        return false;
    }
    makeApplication_ =
        reinterpret_cast<SummaryModule::TMakeApplication>(dlsym(handle, SummaryModule::kMakeApplication));
    savePng_ = reinterpret_cast<SummaryModule::TSavePng>(dlsym(handle, SummaryModule::kSavePng));
    // If either entry point is missing, the module is unloaded and both pointers are cleared.
    // Failed then reports true, and Reason, finding no loader error, says the file is not the
    // module.
    if (makeApplication_ && savePng_)
        return true;
    makeApplication_ = nullptr;
    savePng_ = nullptr;
    dlclose(handle);
    return false;
}

QString TSummaryModule::Reason() const
{
    if (!loaderError_.isEmpty())
        return QCoreApplication::translate("TSummaryModule", "vorka-batch: cannot load %1: %2")
            .arg(path_, loaderError_);
    return QCoreApplication::translate("TSummaryModule",
                                       "vorka-batch: %1 is not the summary module of this program")
        .arg(path_);
}
