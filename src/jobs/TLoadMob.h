#pragma once

#include "base/TWorkerThread.h"
#include "engine/TAreaInfo.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TDataManager;

// Reads every row of tbl_mob from the store into a segment table of its own, on its own thread; from the
// store's derived copy (TSegmentCache) when that was made from the store as it is, which spares the SQL.
// The creator attaches the completion handler and calls Start(); the handler runs on the creator's
// thread whether the load succeeded or not, and takes the table there. Until then nobody else may touch
// the store.
//
//   auto* loader = new TLoadMob(objData);
//   loader->SetOnDone([this](TWorkerThread* done) { objmob = static_cast<TLoadMob*>(done)->TakeTable(); });
//   loader->Start();
class TLoadMob : public TWorkerThread {
public:
    explicit TLoadMob(TDataManager* objdata);
    ~TLoadMob() override;

    // The segments loaded, however the load ended; empty when it failed. For the completion handler.
    std::unique_ptr<TSegmentTable> TakeTable() { return std::move(objarea_); }
    // Why the query failed (wrong key, not a store, no tbl_mob); empty when it ran. Nothing shows it:
    // a failed load leaves the table empty and every lookup finds nothing.
    const QString& Error() const { return error_; }

    // Makes the store's derived copy now, as a load would, so that the first load after a store was
    // written is as quick as every later one. False with `error` when the store cannot be read or the
    // copy not written.
    static bool WriteCopy(TDataManager* objdata, QString& error);

protected:
    void Execute() override;

private:
    // Reads every row of the store in the flat form (TLoadMob.cpp); empty when it holds none.
    static bool ReadStore(TDataManager* objdata, QByteArray& flat, QString& error);
    // Adds the rows of the flat form (TLoadMob.cpp) to the table, up to the first that is not whole.
    void AddRows(const QByteArray& flat);

    std::unique_ptr<TSegmentTable> objarea_;
    TDataManager* objdata_;
    QString error_;
};
