#pragma once

#include <QString>

#include <stdexcept>

// The one failure of the store layer. Message holds the text a person reads.
class ESQLiteException : public std::runtime_error {
public:
    explicit ESQLiteException(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message)
    {
    }

    QString Message;
};
