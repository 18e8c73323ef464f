#pragma once

// Workbook engines for window tests that must decide when a reading ends. Every workbook reads as the
// same small list (worksheet 1 empty, worksheet 2 a header and two numbers), but a reading waits until
// the test lets its path through; a copy waits until the test lets writing through and then fails.
// A worker asked to stop stops waiting, so a window can always be destroyed.

#include "app/Tfmmain.h"
#include "jobs/TJobController.h"
#include "sheets/TWorkbookEngine.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <memory>

class HeldReadings {
public:
    static QStringList Rows() { return {"姓名\t手机号码", "张三\t13800138000", "李四\t13800138000"}; }

    explicit HeldReadings(Tfmmain& window)
    {
        auto state = state_;
        window.Jobs().SetEngineChain([state] { return std::make_unique<Engine>(state); });
    }
    void LetRead(const QString& path)
    {
        QMutexLocker lock(&state_->mutex);
        state_->readable.insert(path);
    }
    void LetWrite()
    {
        QMutexLocker lock(&state_->mutex);
        state_->writable = true;
    }

private:
    struct State {
        QMutex mutex;
        QSet<QString> readable;
        bool writable = false;
    };

    class Engine : public TWorkbookEngine {
    public:
        explicit Engine(std::shared_ptr<State> state) : state_(std::move(state)) {}
        QString Name() const override { return "held"; }
        EngineResult SheetCount(const QString& path, int& count, QString& error) override
        {
            count = 2;
            return Wait([&] { return state_->readable.contains(path); }, error);
        }
        EngineResult ReadSheet(const QString& path, int sheet, QStringList& rows, QString& error) override
        {
            rows = sheet == 2 ? Rows() : QStringList();
            return Wait([&] { return state_->readable.contains(path); }, error);
        }
        EngineResult WriteCopy(const QString&, const TSheetChanges&, const QString&, QString& error) override
        {
            if (Wait([&] { return state_->writable; }, error) == EngineResult::Done)
                error = "this engine writes nothing";
            return EngineResult::Failed;
        }

    private:
        template <class Open> EngineResult Wait(Open open, QString& error)
        {
            for (;;) {
                {
                    QMutexLocker lock(&state_->mutex);
                    if (open())
                        return EngineResult::Done;
                }
                if (QThread::currentThread()->isInterruptionRequested()) {
                    error = "stopped";
                    return EngineResult::Failed;
                }
                QThread::msleep(2);
            }
        }
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};
