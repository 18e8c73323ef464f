#pragma once

// Answers every message box of a test with a fixed answer and keeps what was shown.

#include "base/PubUnit.h"

#include <QList>
#include <QString>
#include <QStringList>

struct BoxRecorder {
    struct Box {
        QString text, caption;
        int kind;
    };
    QList<Box> boxes;
    int answer = IDOK;

    BoxRecorder()
    {
        SetMessagePresenter([this](const QString& text, const QString& caption, quint8 kind) {
            boxes.append({text, caption, kind});
            return kind == 4 ? answer : 0;
        });
    }
    ~BoxRecorder() { SetMessagePresenter(nullptr); }
    QStringList Texts() const
    {
        QStringList texts;
        for (const Box& box : boxes)
            texts.append(box.text);
        return texts;
    }
};
