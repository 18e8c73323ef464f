#pragma once

#include "base/TWorkerThread.h"

#include <QString>

// The service base URL: every service path is appended to it ("soft/kwep/config.txt"). Empty until the
// endpoint worker has run; set once, then unchanged for the life of the process.
QString ServiceBaseUrl();

// Fixes the service base URL at start-up from the built-in setting; its completion is the signal to
// request the configuration document. It makes no request.
class TCheckHost : public TWorkerThread {
    Q_OBJECT
protected:
    void Execute() override;
};
