#include "TSummaryModule.h"

#include "base/ProgramPlaces.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

bool TSummaryModule::Load(QString& error)
{
    // Only the module beside the program, by its full path: never one found on a search path.
    const QString path = ProgramPlaces::ProgramFile(QString::fromLatin1(SummaryModule::kFileName));
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QCoreApplication::translate("TSummaryModule", "cannot load %1: %2")
                    .arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    makeApplication_ =
        reinterpret_cast<SummaryModule::TMakeApplication>(dlsym(handle, SummaryModule::kMakeApplication));
    savePng_ = reinterpret_cast<SummaryModule::TSavePng>(dlsym(handle, SummaryModule::kSavePng));
    if (makeApplication_ && savePng_)
        return true;
    error = QCoreApplication::translate("TSummaryModule", "%1 is not the summary module of this program")
                .arg(path);
    makeApplication_ = nullptr;
    savePng_ = nullptr;
    dlclose(handle);
    return false;
}
